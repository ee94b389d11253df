// haxe.ds.StringMap: set, get, exists and remove over a rolling set of keys.
class Main {
    static function main() {
        Bench.run("stringmap", work);
    }

    static function work():Int {
        var keys = [for (i in 0...2000) "k" + (i * 7919 % 10007)];
        var sum = 0;
        for (round in 0...200) {
            var m = new haxe.ds.StringMap<Int>();
            for (i in 0...keys.length)
                m.set(keys[i], i + round);
            for (i in 0...keys.length) {
                var k = keys[(i * 13) % keys.length];
                if (m.exists(k))
                    sum = (sum + m.get(k)) & 0x3fffffff;
                if ((i & 3) == 0)
                    m.remove(k);
            }
            for (k in keys)
                if (m.exists(k))
                    sum = (sum + 1) & 0x3fffffff;
        }
        return sum;
    }
}
