// Binary trees: allocation churn, many short-lived objects and a recursive walk.
class Node {
    public var left:Node;
    public var right:Node;

    public function new(left:Node, right:Node) {
        this.left = left;
        this.right = right;
    }
}

class Main {
    static function make(depth:Int):Node {
        return depth == 0 ? new Node(null, null) : new Node(make(depth - 1), make(depth - 1));
    }

    static function check(n:Node):Int {
        return n.left == null ? 1 : 1 + check(n.left) + check(n.right);
    }

    static function main() {
        Bench.run("bintrees", work);
    }

    static function work():Int {
        var sum = 0;
        var longLived = make(16);
        var depth = 4;
        while (depth <= 16) {
            var iterations = 1 << (18 - depth);
            for (i in 0...iterations)
                sum = (sum + check(make(depth))) & 0x3fffffff;
            depth += 2;
        }
        return (sum + check(longLived)) & 0x3fffffff;
    }
}
