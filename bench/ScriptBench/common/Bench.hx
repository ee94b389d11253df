// Timing and the result lines shared by the benchmark programs: each times only its work and
// prints "RESULT <name> <ms> <checksum>" through the target's own output. "START <name>" marks
// the work's start for a host that reads processor time itself; neko and node print the work's
// processor time as "CPU <name> <ms>".
class Bench {
    public static function run(name:String, work:Void->Int):Void {
        print("START " + name);
        var cpuStart = cpuMs();
        var start = haxe.Timer.stamp();
        var sum = work();
        var ms = (haxe.Timer.stamp() - start) * 1000.0;
        var cpu = cpuMs() - cpuStart;
        print("RESULT " + name + " " + Std.int(ms * 1000.0) / 1000.0 + " " + sum);
        if (cpu >= 0)
            print("CPU " + name + " " + Std.int(cpu * 1000.0) / 1000.0);
    }

    // The process's processor time in ms, or -1 where the target has no reading.
    static function cpuMs():Float {
        #if neko
        return Sys.cpuTime() * 1000.0;
        #elseif js
        return js.Syntax.code("(function(u){return (u.user+u.system)/1000;})(process.cpuUsage())");
        #else
        return -1.0;
        #end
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
