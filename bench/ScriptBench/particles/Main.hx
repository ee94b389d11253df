// Particles as a game's effects layer keeps them: positions, velocities and lives in typed
// vectors of Float and Int, an emitter that respawns dead ones from its own random numbers,
// and a pool of spark objects in a vector of a class.
import haxe.ds.Vector;

class Spark {
    public var x:Float;
    public var y:Float;
    public var age:Int;

    public function new() {
        x = 0;
        y = 0;
        age = 0;
    }
}

class Emitter {
    public var count:Int;
    public var x:Vector<Float>;
    public var y:Vector<Float>;
    public var vx:Vector<Float>;
    public var vy:Vector<Float>;
    public var life:Vector<Float>;
    public var colour:Vector<Int>;
    public var sparks:Vector<Spark>;
    var seed:Int;

    public function new(count:Int) {
        this.count = count;
        x = new Vector<Float>(count);
        y = new Vector<Float>(count);
        vx = new Vector<Float>(count);
        vy = new Vector<Float>(count);
        life = new Vector<Float>(count);
        colour = new Vector<Int>(count);
        sparks = new Vector<Spark>(64);
        for (i in 0...64)
            sparks[i] = new Spark();
        seed = 99;
        for (i in 0...count)
            spawn(i);
    }

    function random():Float {
        seed = (seed * 1103 + 12345) & 0x3fffffff;
        return (seed & 0xffff) / 65536.0;
    }

    function spawn(i:Int):Void {
        x[i] = 320.0;
        y[i] = 240.0;
        vx[i] = random() * 8.0 - 4.0;
        vy[i] = random() * -10.0;
        life[i] = 0.5 + random() * 2.0;
        colour[i] = (seed >> 3) & 0xffffff;
    }

    public function update(dt:Float):Int {
        var sum = 0;
        for (i in 0...count) {
            vy[i] += 9.8 * dt;
            x[i] += vx[i];
            y[i] += vy[i];
            if (y[i] > 480.0) {
                y[i] = 480.0;
                vy[i] = -vy[i] * 0.5;
            }
            life[i] -= dt;
            if (life[i] <= 0) {
                var s = sparks[i & 63];
                s.x = x[i];
                s.y = y[i];
                s.age++;
                spawn(i);
            }
            sum = (sum + Std.int(x[i]) + Std.int(y[i]) + (colour[i] & 255)) & 0x3fffffff;
        }
        return sum;
    }
}

class Main {
    static function main() {
        Bench.run("particles", work);
    }

    static function work():Int {
        var e = new Emitter(2000);
        var sum = 0;
        for (frame in 0...1500)
            sum = (sum + e.update(1.0 / 60.0)) & 0x3fffffff;
        for (s in e.sparks)
            sum = (sum + s.age + Std.int(s.x)) & 0x3fffffff;
        return sum;
    }
}
