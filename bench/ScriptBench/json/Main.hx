// Reading a level description as games read their data files: a JSON text (built once) parsed
// again and again by the standard library's parser, then walked through dynamic fields.
class Main {
    static var kinds = ["grass", "rock", "water", "sand", "lava"];

    static function makeText():String {
        var b = new StringBuf();
        b.add('{"name":"level \\"one\\"","version":3,"size":{"w":12,"h":10},"tiles":[');
        for (i in 0...120) {
            if (i > 0)
                b.add(",");
            b.add('{"id":');
            b.add(i);
            b.add(',"kind":"');
            b.add(kinds[i % 5]);
            b.add('","x":');
            b.add(i % 12);
            b.add(',"y":');
            b.add(Std.int(i / 12));
            b.add(',"solid":');
            b.add(i % 3 == 0 ? "true" : "false");
            b.add(',"weight":');
            b.add(i * 0.25);
            b.add(',"tags":["t');
            b.add(i & 7);
            b.add('","edge\\n"],"owner":null}');
        }
        b.add('],"spawns":[[1,2],[3,4],[5,6]]}');
        return b.toString();
    }

    static function main() {
        Bench.run("json", work);
    }

    static function work():Int {
        var text = makeText();
        var sum = text.length;
        for (round in 0...300) {
            var data:Dynamic = haxe.format.JsonParser.parse(text);
            var tiles:Array<Dynamic> = data.tiles;
            var w:Int = data.size.w;
            for (t in tiles) {
                var id:Int = t.id;
                var x:Int = t.x;
                var y:Int = t.y;
                var kind:String = t.kind;
                var tags:Array<String> = t.tags;
                sum = (sum + id + x * 3 + y * w + kind.length + tags[0].length + tags[1].length) & 0x3fffffff;
                if (t.solid)
                    sum = (sum + 1) & 0x3fffffff;
                if (t.owner == null)
                    sum = (sum + 2) & 0x3fffffff;
                sum = (sum + Std.int(t.weight * 4)) & 0x3fffffff;
            }
            var spawns:Array<Array<Int>> = data.spawns;
            for (s in spawns)
                sum = (sum + s[0] * s[1]) & 0x3fffffff;
            var name:String = data.name;
            sum = (sum + name.length + Reflect.fields(data).length) & 0x3fffffff;
        }
        return sum;
    }
}
