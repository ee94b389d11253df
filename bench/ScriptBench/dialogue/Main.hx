// Score and dialogue text as a game formats it: templates with named fields filled by replace
// and by a regular expression, numbers with thousands separators and padding, names cased, a
// speaker's lines wrapped to a box width by words, split into pages, a ranking table joined.
class Line {
    public var speaker:String;
    public var template:String;

    public function new(speaker:String, template:String) {
        this.speaker = speaker;
        this.template = template;
    }
}

class Main {
    static var names = ["ayla", "boro", "cassia", "dunn", "eske", "fay", "gunnar", "hale"];
    static var items = ["sword", "lantern", "old map", "rope", "silver key", "potion"];
    static var field = ~/\{([a-z]+)\}/g;

    static function main() {
        Bench.run("dialogue", work);
    }

    static function thousands(v:Int):String {
        var s = Std.string(v);
        var out = "";
        var n = 0;
        var i = s.length - 1;
        while (i >= 0) {
            out = s.charAt(i) + out;
            n++;
            if (n % 3 == 0 && i > 0)
                out = "," + out;
            i--;
        }
        return out;
    }

    static function capital(s:String):String {
        return s.charAt(0).toUpperCase() + s.substr(1);
    }

    static function padLeft(s:String, width:Int):String {
        while (s.length < width)
            s = " " + s;
        return s;
    }

    // Words into lines of at most width characters.
    static function wrap(text:String, width:Int):Array<String> {
        var lines = [];
        var line = "";
        for (word in text.split(" ")) {
            if (line.length == 0)
                line = word;
            else if (line.length + 1 + word.length <= width)
                line += " " + word;
            else {
                lines.push(line);
                line = word;
            }
        }
        if (line.length > 0)
            lines.push(line);
        return lines;
    }

    static function work():Int {
        var script = [
            new Line("{who}", "Well met, {name}! You carry a {item} and {gold} gold pieces, I see."),
            new Line("{name}", "I found the {item} near the old mill. The {who} said it was worth {gold}."),
            new Line("{who}", "Then trade it to me. {gold} gold is more than fair for a {item}, friend {name}."),
            new Line("Narrator", "The {who} counts out the coins slowly while {name} watches the door."),
        ];
        var sum = 0;
        for (round in 0...3000) {
            var name = capital(names[round & 7]);
            var who = capital(names[(round >> 3) & 7]);
            var item = items[round % items.length];
            var gold = thousands(round * 937 + 1000);
            var values = new Map<String, String>();
            values.set("name", name);
            values.set("who", who);
            values.set("item", item);
            values.set("gold", gold);
            for (l in script) {
                // The speaker by plain replaces, the line by the pattern.
                var speaker = StringTools.replace(StringTools.replace(l.speaker, "{who}", who), "{name}", name);
                var text = field.map(l.template, function(r) {
                    var v = values.get(r.matched(1));
                    return v == null ? "?" : v;
                });
                var pages = wrap(speaker.toUpperCase() + ": " + text, 28);
                for (p in pages)
                    sum = (sum + p.length * 3 + p.charCodeAt(p.length - 1)) & 0x3fffffff;
                sum = (sum + text.indexOf(item) + text.lastIndexOf(name) + pages.length) & 0x3fffffff;
            }
            if ((round & 15) == 0) {
                // A ranking table: rows padded into columns, joined.
                var rows = [];
                for (r in 0...8) {
                    var score = (round * 31 + r * 977) % 100000;
                    rows.push(padLeft(Std.string(r + 1), 2) + ". " + capital(names[(r + round) & 7]) + " "
                        + padLeft(thousands(score), 8));
                }
                var table = rows.join("\n");
                sum = (sum + table.length + table.split("\n")[3].charCodeAt(5)) & 0x3fffffff;
            }
        }
        return sum;
    }
}
