// The n-body step: Float fields of five bodies, Math.sqrt, advanced in many small steps.
class Body {
    public var x:Float;
    public var y:Float;
    public var z:Float;
    public var vx:Float;
    public var vy:Float;
    public var vz:Float;
    public var mass:Float;

    public function new(x:Float, y:Float, z:Float, vx:Float, vy:Float, vz:Float, mass:Float) {
        this.x = x;
        this.y = y;
        this.z = z;
        this.vx = vx;
        this.vy = vy;
        this.vz = vz;
        this.mass = mass;
    }
}

class Main {
    static inline var PI = 3.141592653589793;
    static inline var SOLAR_MASS = 4 * PI * PI;
    static inline var DAYS = 365.24;

    static function main() {
        Bench.run("nbody", work);
    }

    static function work():Int {
        var bodies = [
            new Body(0, 0, 0, 0, 0, 0, SOLAR_MASS),
            new Body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
                1.66007664274403694e-03 * DAYS, 7.69901118419740425e-03 * DAYS, -6.90460016972063023e-05 * DAYS,
                9.54791938424326609e-04 * SOLAR_MASS),
            new Body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
                -2.76742510726862411e-03 * DAYS, 4.99852801234917238e-03 * DAYS, 2.30417297573763929e-05 * DAYS,
                2.85885980666130812e-04 * SOLAR_MASS),
            new Body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
                2.96460137564761618e-03 * DAYS, 2.37847173959480950e-03 * DAYS, -2.96589568540237556e-05 * DAYS,
                4.36624404335156298e-05 * SOLAR_MASS),
            new Body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
                2.68067772490389322e-03 * DAYS, 1.62824170038242295e-03 * DAYS, -9.51592254519715870e-05 * DAYS,
                5.15138902046611451e-05 * SOLAR_MASS)
        ];
        var px = 0.0, py = 0.0, pz = 0.0;
        for (b in bodies) {
            px += b.vx * b.mass;
            py += b.vy * b.mass;
            pz += b.vz * b.mass;
        }
        bodies[0].vx = -px / SOLAR_MASS;
        bodies[0].vy = -py / SOLAR_MASS;
        bodies[0].vz = -pz / SOLAR_MASS;
        var n = bodies.length;
        for (step in 0...400000) {
            for (i in 0...n) {
                var a = bodies[i];
                for (j in i + 1...n) {
                    var b = bodies[j];
                    var dx = a.x - b.x;
                    var dy = a.y - b.y;
                    var dz = a.z - b.z;
                    var d2 = dx * dx + dy * dy + dz * dz;
                    var mag = 0.01 / (d2 * Math.sqrt(d2));
                    a.vx -= dx * b.mass * mag;
                    a.vy -= dy * b.mass * mag;
                    a.vz -= dz * b.mass * mag;
                    b.vx += dx * a.mass * mag;
                    b.vy += dy * a.mass * mag;
                    b.vz += dz * a.mass * mag;
                }
            }
            for (b in bodies) {
                b.x += 0.01 * b.vx;
                b.y += 0.01 * b.vy;
                b.z += 0.01 * b.vz;
            }
        }
        var e = 0.0;
        for (i in 0...n) {
            var a = bodies[i];
            e += 0.5 * a.mass * (a.vx * a.vx + a.vy * a.vy + a.vz * a.vz);
            for (j in i + 1...n) {
                var b = bodies[j];
                var dx = a.x - b.x;
                var dy = a.y - b.y;
                var dz = a.z - b.z;
                e -= a.mass * b.mass / Math.sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
        return Std.int(e * 1e9);
    }
}
