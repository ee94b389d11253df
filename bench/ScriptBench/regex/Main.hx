// Regular expressions: match with groups, global replace and split.
class Main {
    static function main() {
        Bench.run("regex", work);
    }

    static function work():Int {
        var lines = [for (i in 0...400) "id=" + i + "; name=user" + (i * 37 % 101) + "; score=" + (i * 13 % 1000)];
        var pair = ~/name=([a-z]+)([0-9]+); score=([0-9]+)/;
        var digits = ~/[0-9]+/g;
        var sep = ~/; */g;
        var sum = 0;
        for (round in 0...80) {
            for (line in lines) {
                if (pair.match(line))
                    sum = (sum + pair.matched(1).length + Std.parseInt(pair.matched(2)) + Std.parseInt(pair.matched(3))) & 0x3fffffff;
                var masked = digits.replace(line, "#");
                sum = (sum + masked.length) & 0x3fffffff;
                sum = (sum + sep.split(line).length) & 0x3fffffff;
            }
        }
        return sum;
    }
}
