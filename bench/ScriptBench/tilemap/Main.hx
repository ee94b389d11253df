// A tile-map collision pass as a platform game runs it each frame: the map in a typed vector of
// Int, bodies with positions and velocities in typed vectors of Float, each body moved one axis
// at a time and pushed out of the solid tiles its box overlaps, coins picked up by tile.
import haxe.ds.Vector;

class TileMap {
    public var width:Int;
    public var height:Int;
    public var tileSize:Int;
    public var tiles:Vector<Int>;

    public function new(width:Int, height:Int, tileSize:Int) {
        this.width = width;
        this.height = height;
        this.tileSize = tileSize;
        tiles = new Vector<Int>(width * height);
        var seed = 17;
        for (y in 0...height) {
            for (x in 0...width) {
                seed = (seed * 1103 + 12345) & 0x3fffffff;
                var t = 0;
                if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                    t = 1;
                else if (((seed >> 6) & 15) == 0)
                    t = 1;
                else if (((seed >> 6) & 31) == 1)
                    t = 2;
                tiles[y * width + x] = t;
            }
        }
    }

    public inline function at(tx:Int, ty:Int):Int {
        if (tx < 0 || ty < 0 || tx >= width || ty >= height)
            return 1;
        return tiles[ty * width + tx];
    }

    public function solid(tx:Int, ty:Int):Bool {
        return at(tx, ty) == 1;
    }
}

class Bodies {
    public var count:Int;
    public var x:Vector<Float>;
    public var y:Vector<Float>;
    public var vx:Vector<Float>;
    public var vy:Vector<Float>;
    public var w:Vector<Int>;
    public var h:Vector<Int>;
    public var grounded:Vector<Bool>;

    public function new(count:Int) {
        this.count = count;
        x = new Vector<Float>(count);
        y = new Vector<Float>(count);
        vx = new Vector<Float>(count);
        vy = new Vector<Float>(count);
        w = new Vector<Int>(count);
        h = new Vector<Int>(count);
        grounded = new Vector<Bool>(count);
    }
}

class Main {
    static function main() {
        Bench.run("tilemap", work);
    }

    // Moves body i along x, then pushes it out of the solid tiles it overlaps; answers the hits.
    static function moveX(map:TileMap, b:Bodies, i:Int):Int {
        var ts = map.tileSize;
        var nx = b.x[i] + b.vx[i];
        var top = Std.int(b.y[i]) >> 4;
        var bottom = (Std.int(b.y[i]) + b.h[i] - 1) >> 4;
        var hits = 0;
        if (b.vx[i] > 0) {
            var edge = (Std.int(nx) + b.w[i] - 1) >> 4;
            for (ty in top...bottom + 1) {
                if (map.solid(edge, ty)) {
                    nx = edge * ts - b.w[i];
                    b.vx[i] = -b.vx[i];
                    hits++;
                    break;
                }
            }
        } else if (b.vx[i] < 0) {
            var edge = Std.int(nx) >> 4;
            for (ty in top...bottom + 1) {
                if (map.solid(edge, ty)) {
                    nx = (edge + 1) * ts;
                    b.vx[i] = -b.vx[i];
                    hits++;
                    break;
                }
            }
        }
        b.x[i] = nx;
        return hits;
    }

    static function moveY(map:TileMap, b:Bodies, i:Int):Int {
        var ts = map.tileSize;
        var ny = b.y[i] + b.vy[i];
        var left = Std.int(b.x[i]) >> 4;
        var right = (Std.int(b.x[i]) + b.w[i] - 1) >> 4;
        var hits = 0;
        b.grounded[i] = false;
        if (b.vy[i] > 0) {
            var edge = (Std.int(ny) + b.h[i] - 1) >> 4;
            for (tx in left...right + 1) {
                if (map.solid(tx, edge)) {
                    ny = edge * ts - b.h[i];
                    b.vy[i] = 0;
                    b.grounded[i] = true;
                    hits++;
                    break;
                }
            }
        } else if (b.vy[i] < 0) {
            var edge = Std.int(ny) >> 4;
            for (tx in left...right + 1) {
                if (map.solid(tx, edge)) {
                    ny = (edge + 1) * ts;
                    b.vy[i] = 0;
                    hits++;
                    break;
                }
            }
        }
        b.y[i] = ny;
        return hits;
    }

    // Coins under the body's centre are taken off the map.
    static function pickUp(map:TileMap, b:Bodies, i:Int):Int {
        var cx = (Std.int(b.x[i]) + (b.w[i] >> 1)) >> 4;
        var cy = (Std.int(b.y[i]) + (b.h[i] >> 1)) >> 4;
        if (map.at(cx, cy) == 2) {
            map.tiles[cy * map.width + cx] = 0;
            return 1;
        }
        return 0;
    }

    static function work():Int {
        var map = new TileMap(96, 64, 16);
        var bodies = new Bodies(160);
        var seed = 3;
        for (i in 0...bodies.count) {
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            var tx = 1 + (seed >> 4) % (map.width - 3);
            var ty = 1 + (seed >> 12) % (map.height - 3);
            map.tiles[ty * map.width + tx] = 0;
            bodies.x[i] = tx * 16.0;
            bodies.y[i] = ty * 16.0;
            bodies.vx[i] = ((seed >> 7) & 7) - 3.5;
            bodies.vy[i] = 0;
            bodies.w[i] = 8 + ((seed >> 3) & 7);
            bodies.h[i] = 10 + ((seed >> 5) & 5);
        }
        var hits = 0;
        var coins = 0;
        var sum = 0;
        for (frame in 0...2500) {
            for (i in 0...bodies.count) {
                bodies.vy[i] += 0.35;
                if (bodies.vy[i] > 12)
                    bodies.vy[i] = 12;
                if (bodies.grounded[i] && ((frame + i) & 63) == 0)
                    bodies.vy[i] = -7.5;
                hits += moveX(map, bodies, i);
                hits += moveY(map, bodies, i);
                coins += pickUp(map, bodies, i);
            }
            if ((frame & 31) == 0) {
                for (i in 0...bodies.count)
                    sum = (sum + Std.int(bodies.x[i]) * 3 + Std.int(bodies.y[i])) & 0x3fffffff;
            }
        }
        return (sum + hits * 5 + coins * 101) & 0x3fffffff;
    }
}
