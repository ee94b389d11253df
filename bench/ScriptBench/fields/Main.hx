// Field reads and writes on class instances (Int and Float fields, one level of nesting).
class Particle {
    public var x:Int;
    public var y:Int;
    public var speed:Int;
    public var weight:Float;
    public var next:Particle;

    public function new(x:Int, y:Int, speed:Int) {
        this.x = x;
        this.y = y;
        this.speed = speed;
        this.weight = 1.5;
        this.next = null;
    }
}

class Main {
    static function main() {
        Bench.run("fields", work);
    }

    static function work():Int {
        var list = [];
        for (i in 0...64)
            list.push(new Particle(i, i * 3, (i % 7) + 1));
        for (i in 0...64)
            list[i].next = list[(i + 1) % 64];
        var sum = 0;
        for (round in 0...120000) {
            for (p in list) {
                p.x = (p.x + p.speed) & 0xffff;
                p.y = (p.y + p.next.speed) & 0xffff;
                if (p.x > p.next.x)
                    p.speed = p.next.speed;
                sum = (sum + p.x + p.y) & 0x3fffffff;
            }
        }
        return sum;
    }
}
