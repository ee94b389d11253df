// Lists a game keeps in arrays: a bag of items that gains loot by push, loses it by splice, and is
// sorted by a comparator (rarity, then value) and by fields (sortOn on the flash target, the same
// order by a comparator elsewhere); a draw list of sprites sorted by depth each frame in a typed
// vector; a leaderboard kept sorted by inserting each new score in place.
import haxe.ds.Vector;

class Item {
    public var id:Int;
    public var kind:Int;
    public var rarity:Int;
    public var value:Int;
    public var weight:Int;
    public var name:String;

    public function new(id:Int, kind:Int, rarity:Int, value:Int, weight:Int, name:String) {
        this.id = id;
        this.kind = kind;
        this.rarity = rarity;
        this.value = value;
        this.weight = weight;
        this.name = name;
    }
}

class Sprite {
    public var id:Int;
    public var depth:Float;
    public var x:Float;

    public function new(id:Int, depth:Float, x:Float) {
        this.id = id;
        this.depth = depth;
        this.x = x;
    }
}

class Main {
    static var names = ["blade", "helm", "ring", "cloak", "boots", "staff", "amulet", "gloves"];

    static function main() {
        Bench.run("inventory", work);
    }

    // Rarest first, then the most valuable; ids break ties so every target gives one order.
    static function byRarity(a:Item, b:Item):Int {
        if (a.rarity != b.rarity)
            return b.rarity - a.rarity;
        if (a.value != b.value)
            return b.value - a.value;
        return a.id - b.id;
    }

    // By kind, then name, then id: sortOn(["kind", "name", "id"], [NUMERIC, 0, NUMERIC]).
    static function sortByFields(bag:Array<Item>):Void {
        #if flash
        untyped bag.sortOn(["kind", "name", "id"], [16, 0, 16]);
        #else
        bag.sort(function(a, b) {
            if (a.kind != b.kind)
                return a.kind - b.kind;
            if (a.name != b.name)
                return a.name < b.name ? -1 : 1;
            return a.id - b.id;
        });
        #end
    }

    static function depthSort(list:Vector<Sprite>):Void {
        var cmp = function(a:Sprite, b:Sprite):Int {
            return a.depth < b.depth ? -1 : (a.depth > b.depth ? 1 : a.id - b.id);
        };
        #if neko
        var a = list.toArray();
        a.sort(cmp);
        for (i in 0...a.length)
            list[i] = a[i];
        #else
        list.sort(cmp);
        #end
    }

    static function work():Int {
        var sum = 0;
        var seed = 99;
        var nextId = 0;
        var bag:Array<Item> = [];
        var sprites = new Vector<Sprite>(300);
        for (i in 0...300)
            sprites[i] = new Sprite(i, (i * 37) % 300, i * 2.5);
        var board:Array<Int> = [];
        for (round in 0...1500) {
            // Loot arrives.
            for (k in 0...12) {
                seed = (seed * 1103 + 12345) & 0x3fffffff;
                var kind = (seed >> 5) & 7;
                bag.push(new Item(nextId++, kind, (seed >> 9) % 5, (seed >> 11) & 1023, 1 + ((seed >> 4) & 15),
                    names[kind] + "_" + ((seed >> 14) & 31)));
            }
            // Too heavy: drop the lightest-value items past a weight budget, by splice.
            var weight = 0;
            for (it in bag)
                weight += it.weight;
            while (weight > 600) {
                var worst = 0;
                for (i in 1...bag.length)
                    if (bag[i].value < bag[worst].value)
                        worst = i;
                weight -= bag.splice(worst, 1)[0].weight;
            }
            if (round % 3 == 0) {
                bag.sort(byRarity);
                sum = (sum + bag[0].id + bag[bag.length - 1].value) & 0x3fffffff;
            } else {
                sortByFields(bag);
                sum = (sum + bag[0].id * 3 + bag[bag.length >> 1].id) & 0x3fffffff;
            }
            // Sell the middle third.
            var sold = bag.splice(Std.int(bag.length / 3), Std.int(bag.length / 3));
            for (it in sold)
                sum = (sum + it.value) & 0x3fffffff;

            // Sprites move; the draw list is sorted by depth.
            for (i in 0...300) {
                var s = sprites[i];
                seed = (seed * 1103 + 12345) & 0x3fffffff;
                s.depth += ((seed >> 8) & 15) - 7.5;
            }
            depthSort(sprites);
            sum = (sum + sprites[0].id + sprites[299].id * 7) & 0x3fffffff;

            // A score enters the leaderboard of 50 in order.
            var score = (seed >> 6) & 0xffff;
            var at = 0;
            while (at < board.length && board[at] >= score)
                at++;
            if (at < 50) {
                board.insert(at, score);
                if (board.length > 50)
                    board.pop();
            }
            sum = (sum + board[0] + at) & 0x3fffffff;
        }
        for (it in bag)
            sum = (sum * 3 + it.id) & 0x3fffffff;
        return sum;
    }
}
