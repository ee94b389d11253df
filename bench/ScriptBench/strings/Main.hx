// String building with +=, split, indexOf and substr.
class Main {
    static function main() {
        Bench.run("strings", work);
    }

    static function work():Int {
        var sum = 0;
        for (round in 0...400) {
            var s = "";
            for (i in 0...600) {
                s += "item" + i;
                s += ",";
            }
            var parts = s.split(",");
            sum = (sum + parts.length) & 0x3fffffff;
            var at = 0;
            var found = 0;
            while (true) {
                var next = s.indexOf("item1", at);
                if (next < 0)
                    break;
                found++;
                at = next + 5;
            }
            sum = (sum + found) & 0x3fffffff;
            for (i in 0...500) {
                var piece = s.substr(i * 7, 9);
                sum = (sum + piece.length + piece.charCodeAt(0)) & 0x3fffffff;
            }
        }
        return sum;
    }
}
