// Method calls: virtual (an override), through an interface and static.
interface Shape {
    function area(k:Int):Int;
}

class Rect implements Shape {
    var w:Int;
    var h:Int;

    public function new(w:Int, h:Int) {
        this.w = w;
        this.h = h;
    }

    public function area(k:Int):Int {
        return w * h + k;
    }

    public function scale(k:Int):Int {
        return w * k;
    }
}

class Square extends Rect {
    public function new(s:Int) {
        super(s, s);
    }

    override public function scale(k:Int):Int {
        return w * k + 1;
    }
}

class Main {
    static function mix(a:Int, b:Int):Int {
        return (a * 31 + b) & 0xfffff;
    }

    static function main() {
        Bench.run("calls", work);
    }

    static function work():Int {
        var rects:Array<Rect> = [new Rect(3, 4), new Square(5), new Rect(7, 2), new Square(6)];
        var shapes:Array<Shape> = [for (r in rects) r];
        var sum = 0;
        for (i in 0...5000000) {
            var r = rects[i & 3];
            sum = mix(sum, r.scale(i & 15));
            sum = mix(sum, shapes[(i + 1) & 3].area(i & 7));
        }
        return sum;
    }
}
