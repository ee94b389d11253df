// Int arithmetic in a loop: a linear congruential step, xor, shifts and a branch.
class Main {
    static function main() {
        Bench.run("intloop", work);
    }

    static function work():Int {
        var x = 12345;
        var acc = 0;
        for (i in 0...10000000) {
            x = (x * 1103 + 12345) & 0x3fffffff;
            var y = x ^ (x >> 7);
            if ((y & 1) == 0)
                acc = (acc + (y >> 3)) & 0x3fffffff;
            else
                acc = (acc ^ (y << 2)) & 0x3fffffff;
        }
        return acc;
    }
}
