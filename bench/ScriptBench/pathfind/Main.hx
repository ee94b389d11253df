// Grid path search as a game's units find their way: A* over a tile grid with walls, nodes as
// objects with a parent link, a binary heap of open nodes, closed marks in an Int vector.
import haxe.ds.Vector;

class PathNode {
    public var x:Int;
    public var y:Int;
    public var g:Int;
    public var f:Int;
    public var parent:PathNode;
    public var heapIndex:Int;

    public function new(x:Int, y:Int, g:Int, h:Int, parent:PathNode) {
        this.x = x;
        this.y = y;
        this.g = g;
        this.f = g + h;
        this.parent = parent;
        this.heapIndex = -1;
    }
}

class OpenHeap {
    var items:Array<PathNode>;

    public function new() {
        items = [];
    }

    public var length(get, never):Int;

    function get_length():Int {
        return items.length;
    }

    function less(a:PathNode, b:PathNode):Bool {
        return a.f < b.f || (a.f == b.f && a.g > b.g);
    }

    public function push(n:PathNode):Void {
        items.push(n);
        up(items.length - 1);
    }

    public function pop():PathNode {
        var top = items[0];
        var last = items.pop();
        if (items.length > 0) {
            items[0] = last;
            last.heapIndex = 0;
            down(0);
        }
        top.heapIndex = -1;
        return top;
    }

    public function update(n:PathNode):Void {
        up(n.heapIndex);
    }

    function up(i:Int):Void {
        var n = items[i];
        while (i > 0) {
            var p = (i - 1) >> 1;
            var parent = items[p];
            if (!less(n, parent))
                break;
            items[i] = parent;
            parent.heapIndex = i;
            i = p;
        }
        items[i] = n;
        n.heapIndex = i;
    }

    function down(i:Int):Void {
        var n = items[i];
        var count = items.length;
        while (true) {
            var l = i * 2 + 1;
            if (l >= count)
                break;
            var r = l + 1;
            var c = r < count && less(items[r], items[l]) ? r : l;
            if (!less(items[c], n))
                break;
            items[i] = items[c];
            items[i].heapIndex = i;
            i = c;
        }
        items[i] = n;
        n.heapIndex = i;
    }
}

class Grid {
    public var w:Int;
    public var h:Int;
    var walls:Vector<Int>;
    var mark:Vector<Int>;
    var nodes:Array<PathNode>;
    var search:Int;
    static var dx = [1, 0, -1, 0];
    static var dy = [0, 1, 0, -1];

    public function new(w:Int, h:Int, seed:Int) {
        this.w = w;
        this.h = h;
        walls = new Vector<Int>(w * h);
        mark = new Vector<Int>(w * h);
        nodes = [for (i in 0...w * h) null];
        for (i in 0...w * h) {
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            walls[i] = ((seed >> 6) % 100) < 28 ? 1 : 0;
            mark[i] = 0;
        }
        search = 0;
    }

    public function isWall(x:Int, y:Int):Bool {
        return x < 0 || y < 0 || x >= w || y >= h || walls[y * w + x] != 0;
    }

    // The path's length in steps, or -1.
    public function find(sx:Int, sy:Int, tx:Int, ty:Int):Int {
        if (isWall(sx, sy) || isWall(tx, ty))
            return -1;
        search += 2;
        var open = new OpenHeap();
        var start = new PathNode(sx, sy, 0, Std.int(Math.abs(tx - sx)) + Std.int(Math.abs(ty - sy)), null);
        nodes[sy * w + sx] = start;
        mark[sy * w + sx] = search;
        open.push(start);
        while (open.length > 0) {
            var n = open.pop();
            if (n.x == tx && n.y == ty) {
                var steps = 0;
                var p = n;
                while (p.parent != null) {
                    steps++;
                    p = p.parent;
                }
                return steps;
            }
            mark[n.y * w + n.x] = search + 1;
            for (d in 0...4) {
                var x = n.x + dx[d];
                var y = n.y + dy[d];
                if (isWall(x, y))
                    continue;
                var at = y * w + x;
                if (mark[at] == search + 1)
                    continue;
                var g = n.g + 1;
                if (mark[at] == search) {
                    var known = nodes[at];
                    if (g < known.g) {
                        known.g = g;
                        known.f = g + Std.int(Math.abs(tx - x)) + Std.int(Math.abs(ty - y));
                        known.parent = n;
                        open.update(known);
                    }
                    continue;
                }
                var m = new PathNode(x, y, g, Std.int(Math.abs(tx - x)) + Std.int(Math.abs(ty - y)), n);
                nodes[at] = m;
                mark[at] = search;
                open.push(m);
            }
        }
        return -1;
    }
}

class Main {
    static function main() {
        Bench.run("pathfind", work);
    }

    static function work():Int {
        var grid = new Grid(64, 48, 4242);
        var seed = 17;
        var sum = 0;
        for (i in 0...1200) {
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            var sx = (seed >> 4) % grid.w;
            var sy = (seed >> 12) % grid.h;
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            var tx = (seed >> 4) % grid.w;
            var ty = (seed >> 12) % grid.h;
            sum = (sum + grid.find(sx, sy, tx, ty) + 1) & 0x3fffffff;
        }
        return sum;
    }
}
