// Array push, indexed reads and writes, and sort with a comparator.
class Main {
    static function main() {
        Bench.run("arrays", work);
    }

    static function work():Int {
        var sum = 0;
        var seed = 42;
        for (round in 0...30) {
            var a:Array<Int> = [];
            for (i in 0...20000) {
                seed = (seed * 1103 + 12345) & 0x3fffffff;
                // Distinct keys: the order after sorting does not depend on the sort's stability.
                a.push(((seed >> 8) & 0xfff) * 32768 + i);
            }
            for (i in 1...a.length)
                a[i] = a[i] ^ (a[i - 1] & 7) * 0;
            a.sort(function(x, y) return x < y ? -1 : (x > y ? 1 : 0));
            for (i in 0...a.length)
                sum = (sum + a[i] * (i & 3)) & 0x3fffffff;
        }
        return sum;
    }
}
