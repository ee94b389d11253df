// A tween engine as games keep one: tweens over display-like objects with easing functions
// passed as closures (static functions, a closure made from parameters, method closures),
// update callbacks, completion callbacks that start the next tween, finished tweens dropped.
class Sprite {
    public var x:Float = 0;
    public var y:Float = 0;
    public var alpha:Float = 1;
    public var scale:Float = 1;

    public function new() {}
}

class Easing {
    public static function linear(t:Float):Float {
        return t;
    }

    public static function quadIn(t:Float):Float {
        return t * t;
    }

    public static function quadOut(t:Float):Float {
        return t * (2 - t);
    }

    public static function cubicInOut(t:Float):Float {
        if (t < 0.5)
            return 4 * t * t * t;
        var f = 2 * t - 2;
        return 0.5 * f * f * f + 1;
    }

    public static function bounceOut(t:Float):Float {
        if (t < 1 / 2.75)
            return 7.5625 * t * t;
        if (t < 2 / 2.75) {
            t -= 1.5 / 2.75;
            return 7.5625 * t * t + 0.75;
        }
        if (t < 2.5 / 2.75) {
            t -= 2.25 / 2.75;
            return 7.5625 * t * t + 0.9375;
        }
        t -= 2.625 / 2.75;
        return 7.5625 * t * t + 0.984375;
    }

    // An overshooting ease made from its parameter, as tween libraries offer them.
    public static function backOut(s:Float):Float->Float {
        return function(t:Float):Float {
            var f = t - 1;
            return f * f * ((s + 1) * f + s) + 1;
        };
    }

    // Steps of n, made from a parameter too.
    public static function steps(n:Int):Float->Float {
        return function(t:Float):Float {
            return Std.int(t * n) / n;
        };
    }
}

class Tween {
    public var target:Sprite;
    public var from:Float;
    public var to:Float;
    public var duration:Float;
    public var elapsed:Float = 0;
    public var ease:Float->Float;
    public var apply:Sprite->Float->Void;
    public var onComplete:Tween->Void;
    public var done:Bool = false;

    public function new(target:Sprite, from:Float, to:Float, duration:Float, ease:Float->Float,
            apply:Sprite->Float->Void, onComplete:Tween->Void) {
        this.target = target;
        this.from = from;
        this.to = to;
        this.duration = duration;
        this.ease = ease;
        this.apply = apply;
        this.onComplete = onComplete;
    }

    public function step(dt:Float):Void {
        elapsed += dt;
        var t = elapsed / duration;
        if (t >= 1) {
            t = 1;
            done = true;
        }
        apply(target, from + (to - from) * ease(t));
    }
}

class Tweener {
    public var tweens:Array<Tween> = [];
    public var completed:Int = 0;

    public function new() {}

    public function add(t:Tween):Tween {
        tweens.push(t);
        return t;
    }

    public function update(dt:Float):Void {
        var i = 0;
        while (i < tweens.length) {
            var t = tweens[i];
            t.step(dt);
            if (t.done) {
                tweens.splice(i, 1);
                completed++;
                if (t.onComplete != null)
                    t.onComplete(t);
            } else {
                i++;
            }
        }
    }
}

class Main {
    static function main() {
        Bench.run("tween", work);
    }

    static function setX(s:Sprite, v:Float):Void {
        s.x = v;
    }

    static function setY(s:Sprite, v:Float):Void {
        s.y = v;
    }

    static function work():Int {
        var tweener = new Tweener();
        var eases:Array<Float->Float> = [Easing.linear, Easing.quadIn, Easing.quadOut, Easing.cubicInOut,
            Easing.bounceOut, Easing.backOut(1.70158), Easing.steps(8)];
        var sprites = [for (i in 0...48) new Sprite()];
        var seed = 5;
        var restarts = 0;
        var fades = 0;
        var setAlpha = function(s:Sprite, v:Float) {
            s.alpha = v;
            fades++;
        };
        var setScale = function(s:Sprite, v:Float) s.scale = v;
        var next:Tween->Void = null;
        next = function(done:Tween) {
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            restarts++;
            var s = done.target;
            var ease = eases[(seed >> 5) % eases.length];
            var duration = 0.25 + ((seed >> 9) & 63) / 64.0;
            switch ((seed >> 3) & 3) {
                case 0:
                    tweener.add(new Tween(s, s.x, (seed >> 11) & 1023, duration, ease, setX, next));
                case 1:
                    tweener.add(new Tween(s, s.y, (seed >> 12) & 767, duration, ease, setY, next));
                case 2:
                    tweener.add(new Tween(s, s.alpha, ((seed >> 13) & 255) / 255.0, duration, ease, setAlpha, next));
                default:
                    tweener.add(new Tween(s, s.scale, 0.5 + ((seed >> 14) & 255) / 128.0, duration, ease, setScale,
                        next));
            }
        };
        for (i in 0...sprites.length) {
            var s = sprites[i];
            tweener.add(new Tween(s, 0, 100 + i * 7, 0.5 + (i & 7) * 0.125, eases[i % eases.length], setX, next));
            tweener.add(new Tween(s, 1, 0, 1.0, eases[(i + 3) % eases.length], setAlpha, null));
        }
        var sum = 0;
        var dt = 1 / 60.0;
        for (frame in 0...30000) {
            tweener.update(dt);
            if ((frame & 15) == 0) {
                for (s in sprites)
                    sum = (sum + Std.int(s.x) + Std.int(s.y) * 3 + Std.int(s.alpha * 255) + Std.int(s.scale * 64)) & 0x3fffffff;
            }
        }
        return (sum + restarts * 7 + fades + tweener.completed + tweener.tweens.length) & 0x3fffffff;
    }
}
