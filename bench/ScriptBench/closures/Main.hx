// Closures and calls through function values: captured locals, bound methods, passed functions.
class Counter {
    public var total:Int = 0;

    public function new() {}

    public function add(v:Int):Void {
        total = (total + v) & 0x3fffffff;
    }
}

class Main {
    static function apply(f:Int->Int, v:Int):Int {
        return f(v);
    }

    static function main() {
        Bench.run("closures", work);
    }

    static function work():Int {
        var base = 7;
        var fs:Array<Int->Int> = [
            function(v) return v + base,
            function(v) return v * 3,
            function(v) return v ^ base,
            function(v) return (v >> 1) + 1
        ];
        var c = new Counter();
        var add = c.add;
        var acc = 1;
        for (i in 0...4000000) {
            acc = apply(fs[i & 3], acc) & 0xfffff;
            add(acc);
            if ((i & 1023) == 0)
                base = (base + 1) & 63;
        }
        return (acc + c.total) & 0x3fffffff;
    }
}
