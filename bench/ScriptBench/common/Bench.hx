// Timing and the result line shared by the benchmark programs: each times only its work and
// prints "RESULT <name> <ms> <checksum>" through the target's own output.
class Bench {
    public static function run(name:String, work:Void->Int):Void {
        var start = haxe.Timer.stamp();
        var sum = work();
        var ms = (haxe.Timer.stamp() - start) * 1000.0;
        print("RESULT " + name + " " + Std.int(ms * 1000.0) / 1000.0 + " " + sum);
    }

    static function print(line:String):Void {
        #if flash
        flash.Lib.trace(line);
        #elseif js
        js.Syntax.code("console.log({0})", line);
        #elseif neko
        neko.Lib.println(line);
        #end
    }
}
