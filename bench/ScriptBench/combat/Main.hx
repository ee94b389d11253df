// A turn-based combat round as a game writes it: units with typed stats, methods taking several
// typed arguments (attacker, target, power, element, a critical roll), a damage formula split into
// small helpers, status effects ticking, and a static utility class of clamps and rolls.
class Stats {
    public var attack:Int;
    public var defense:Int;
    public var speed:Int;
    public var resist:Array<Int>;

    public function new(attack:Int, defense:Int, speed:Int, r0:Int, r1:Int, r2:Int) {
        this.attack = attack;
        this.defense = defense;
        this.speed = speed;
        resist = [r0, r1, r2];
    }

    public function resistTo(element:Int, amount:Int):Int {
        return amount - Std.int(amount * resist[element] / 100);
    }
}

class Unit {
    public var name:String;
    public var hp:Int;
    public var maxHp:Int;
    public var stats:Stats;
    public var x:Float;
    public var y:Float;
    public var poison:Int;
    public var shield:Int;

    public function new(name:String, hp:Int, stats:Stats, x:Float, y:Float) {
        this.name = name;
        this.hp = hp;
        this.maxHp = hp;
        this.stats = stats;
        this.x = x;
        this.y = y;
        poison = 0;
        shield = 0;
    }

    public function alive():Bool {
        return hp > 0;
    }

    public function distanceTo(other:Unit):Float {
        return Util.distance(x, y, other.x, other.y);
    }

    // The damage this unit deals to target with a skill of the given power and element.
    public function damageTo(target:Unit, power:Int, element:Int, critRoll:Float, range:Float):Int {
        var base = Util.clampInt(stats.attack * power - target.stats.defense * 2, 1, 9999);
        var falloff = Util.falloff(distanceTo(target), range);
        var amount = Std.int(base * falloff);
        if (critRoll > 0.9)
            amount = amount * 3 >> 1;
        return target.stats.resistTo(element, amount);
    }

    public function takeHit(amount:Int, element:Int, poisonTurns:Int):Int {
        var through = amount - shield;
        if (through < 0)
            through = 0;
        shield = Util.clampInt(shield - amount, 0, 500);
        hp = Util.clampInt(hp - through, 0, maxHp);
        if (element == 2 && poisonTurns > poison)
            poison = poisonTurns;
        return through;
    }

    public function heal(amount:Int, overShield:Bool):Int {
        var before = hp;
        hp = Util.clampInt(hp + amount, 0, maxHp);
        if (overShield)
            shield = Util.clampInt(shield + amount - (hp - before), 0, 500);
        return hp - before;
    }

    public function tick(turn:Int):Int {
        if (poison > 0) {
            poison--;
            var d = Util.clampInt(maxHp >> 5, 1, 50);
            hp = Util.clampInt(hp - d, 0, maxHp);
            return d;
        }
        return 0;
    }

    public function moveToward(target:Unit, step:Float, minRange:Float):Void {
        var d = distanceTo(target);
        if (d <= minRange)
            return;
        var k = Util.clampFloat(step / d, 0, 1);
        x += (target.x - x) * k;
        y += (target.y - y) * k;
    }
}

class Healer extends Unit {
    public var mana:Int;

    public function new(name:String, hp:Int, stats:Stats, x:Float, y:Float) {
        super(name, hp, stats, x, y);
        mana = 100;
    }

    override public function damageTo(target:Unit, power:Int, element:Int, critRoll:Float, range:Float):Int {
        return super.damageTo(target, power >> 1, element, critRoll, range) + 1;
    }
}

class Util {
    public static function clampInt(v:Int, lo:Int, hi:Int):Int {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    public static function clampFloat(v:Float, lo:Float, hi:Float):Float {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    public static function distance(ax:Float, ay:Float, bx:Float, by:Float):Float {
        var dx = bx - ax;
        var dy = by - ay;
        return Math.sqrt(dx * dx + dy * dy);
    }

    public static function falloff(d:Float, range:Float):Float {
        return d <= range ? 1.0 : range / d;
    }
}

class Rng {
    var seed:Int;

    public function new(seed:Int) {
        this.seed = seed;
    }

    public function next(range:Int):Int {
        seed = (seed * 1103 + 12345) & 0x3fffffff;
        return (seed >> 10) % range;
    }

    // In [0, 1), from 10 bits.
    public function roll():Float {
        return next(1024) / 1024.0;
    }
}

class Main {
    static function main() {
        Bench.run("combat", work);
    }

    static function makeTeam(rng:Rng, side:Int):Array<Unit> {
        var team:Array<Unit> = [];
        for (i in 0...6) {
            var s = new Stats(8 + rng.next(8), 3 + rng.next(5), 4 + rng.next(9), rng.next(40), rng.next(40),
                rng.next(60));
            var x = side * 40.0 + rng.next(10);
            var y = i * 6.0 + rng.next(4);
            if (i == 5)
                team.push(new Healer("healer" + side, 160 + rng.next(60), s, x, y));
            else
                team.push(new Unit("unit" + side + "_" + i, 200 + rng.next(100), s, x, y));
        }
        return team;
    }

    // The living unit of the other team nearest to u; null when none is left.
    static function nearest(u:Unit, others:Array<Unit>):Unit {
        var best:Unit = null;
        var bestD = 1e9;
        for (o in others) {
            if (!o.alive())
                continue;
            var d = u.distanceTo(o);
            if (d < bestD) {
                bestD = d;
                best = o;
            }
        }
        return best;
    }

    static function weakest(team:Array<Unit>):Unit {
        var best:Unit = null;
        for (o in team)
            if (o.alive() && (best == null || o.hp * best.maxHp < best.hp * o.maxHp))
                best = o;
        return best;
    }

    static function act(u:Unit, own:Array<Unit>, others:Array<Unit>, rng:Rng, turn:Int):Int {
        if (Std.isOfType(u, Healer)) {
            var h:Healer = cast u;
            var w = weakest(own);
            if (w != null && h.mana >= 10 && w.hp < w.maxHp >> 1) {
                h.mana -= 10;
                return w.heal(30 + rng.next(20), turn % 3 == 0);
            }
            h.mana = Util.clampInt(h.mana + 5, 0, 100);
        }
        var t = nearest(u, others);
        if (t == null)
            return 0;
        u.moveToward(t, 3.0, 8.0);
        var element = rng.next(3);
        var dealt = u.damageTo(t, 2 + rng.next(3), element, rng.roll(), 12.0);
        return t.takeHit(dealt, element, 2 + rng.next(3));
    }

    static function work():Int {
        var sum = 0;
        var rng = new Rng(1234);
        for (battle in 0...1500) {
            var a = makeTeam(rng, 0);
            var b = makeTeam(rng, 1);
            var turn = 0;
            while (turn < 60) {
                var total = 0;
                for (i in 0...6) {
                    if (a[i].alive())
                        total += act(a[i], a, b, rng, turn);
                    if (b[i].alive())
                        total += act(b[i], b, a, rng, turn);
                }
                for (i in 0...6) {
                    total += a[i].tick(turn);
                    total += b[i].tick(turn);
                }
                sum = (sum * 7 + total) & 0x3fffffff;
                if (nearest(a[0], b) == null || nearest(b[0], a) == null)
                    break;
                turn++;
            }
            for (u in a)
                sum = (sum + u.hp * 3 + u.shield) & 0x3fffffff;
            for (u in b)
                sum = (sum + u.hp * 5 + u.poison) & 0x3fffffff;
            sum = (sum + turn) & 0x3fffffff;
        }
        return sum;
    }
}
