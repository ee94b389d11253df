// Text building as a game's score lines and logs are made: StringBuf appends of mixed values,
// zero padding, then the text cut back into lines and fields with indexOf, substr, substring,
// lastIndexOf, StringTools and parseInt.
class Main {
    static var names = ["Ayla", "Boro", "Cassia", "Dunn", "Eske", "Fay", "Gunnar", "Hale"];

    static function pad(v:Int, width:Int):String {
        var s = Std.string(v);
        while (s.length < width)
            s = "0" + s;
        return s;
    }

    static function main() {
        Bench.run("textbuild", work);
    }

    static function work():Int {
        var sum = 0;
        for (round in 0...400) {
            var b = new StringBuf();
            for (i in 0...160) {
                var who = names[(i + round) & 7];
                b.add("[");
                b.add(pad((i * 37 + round) % 10000, 5));
                b.add("] ");
                b.add(who);
                b.add(" scored ");
                b.add(i * 13 % 997);
                b.add(" pts");
                if ((i & 7) == 0)
                    b.add(" (bonus x" + ((i >> 3) & 3) + ")");
                b.addChar(10);
            }
            var text = b.toString();
            sum = (sum + text.length) & 0x3fffffff;
            var at = 0;
            while (at < text.length) {
                var end = text.indexOf("\n", at);
                if (end < 0)
                    break;
                var line = text.substr(at, end - at);
                var close = line.indexOf("]");
                var stamp = Std.parseInt(line.substr(1, close - 1));
                var name = line.substring(close + 2, line.indexOf(" ", close + 2));
                var tail = StringTools.trim(line.substr(close + 1));
                var points = Std.parseInt(line.substr(line.lastIndexOf("scored ") + 7));
                sum = (sum + stamp + points + name.charCodeAt(0) + tail.length) & 0x3fffffff;
                if (StringTools.startsWith(tail, "Fay") || StringTools.endsWith(line, ")"))
                    sum = (sum + 1) & 0x3fffffff;
                at = end + 1;
            }
            var upper = text.substr(round % 100, 40).toUpperCase();
            sum = (sum + upper.charCodeAt(3) + StringTools.replace(upper, "SCORED", "=").length) & 0x3fffffff;
        }
        return sum;
    }
}
