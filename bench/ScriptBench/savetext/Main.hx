// Text a game builds and reads back character by character: a save line written field by field
// and parsed with indexOf/substr/split, chat lines scanned with charAt/charCodeAt for commands and
// filtered words, names checked and cased, a hex checksum, and a log joined from parts.
class Player {
    public var name:String;
    public var level:Int;
    public var gold:Int;
    public var x:Int;
    public var y:Int;
    public var items:Array<String>;

    public function new(name:String, level:Int, gold:Int, x:Int, y:Int, items:Array<String>) {
        this.name = name;
        this.level = level;
        this.gold = gold;
        this.x = x;
        this.y = y;
        this.items = items;
    }

    // "name|level|gold|x,y|item;item;item"
    public function save():String {
        return name + "|" + level + "|" + gold + "|" + x + "," + y + "|" + items.join(";");
    }

    public static function load(line:String):Player {
        var a = line.indexOf("|");
        var b = line.indexOf("|", a + 1);
        var c = line.indexOf("|", b + 1);
        var d = line.indexOf("|", c + 1);
        var name = line.substr(0, a);
        var level = Std.parseInt(line.substr(a + 1, b - a - 1));
        var gold = Std.parseInt(line.substr(b + 1, c - b - 1));
        var pos = line.substr(c + 1, d - c - 1).split(",");
        var rest = line.substr(d + 1);
        var items = rest.length == 0 ? [] : rest.split(";");
        return new Player(name, level, gold, Std.parseInt(pos[0]), Std.parseInt(pos[1]), items);
    }
}

class Chat {
    static var banned = ["grief", "spam", "cheat"];

    // A name of letters, digits and underscores, 3 to 12 long, starting with a letter.
    public static function validName(s:String):Bool {
        if (s.length < 3 || s.length > 12)
            return false;
        for (i in 0...s.length) {
            var c = s.charCodeAt(i);
            var letter = (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
            if (i == 0 && !letter)
                return false;
            if (!letter && !(c >= 48 && c <= 57) && c != 95)
                return false;
        }
        return true;
    }

    public static function titleCase(s:String):String {
        var out = "";
        var up = true;
        for (i in 0...s.length) {
            var ch = s.charAt(i);
            out += up ? ch.toUpperCase() : ch;
            up = ch == " " || ch == "_";
        }
        return out;
    }

    // Each banned word replaced by stars of its length.
    public static function filter(line:String):String {
        var lower = line.toLowerCase();
        for (w in banned) {
            var at = lower.indexOf(w);
            while (at >= 0) {
                var stars = "";
                for (k in 0...w.length)
                    stars += "*";
                line = line.substr(0, at) + stars + line.substr(at + w.length);
                at = lower.indexOf(w, at + w.length);
            }
        }
        return line;
    }

    // "/give name item count": the command's words, or null for plain chat.
    public static function command(line:String):Array<String> {
        if (line.charAt(0) != "/")
            return null;
        var words = [];
        for (w in line.substr(1).split(" "))
            if (w.length > 0)
                words.push(w);
        return words;
    }

    public static function hex(v:Int):String {
        var digits = "0123456789abcdef";
        var out = "";
        for (i in 0...6) {
            out = digits.charAt(v & 15) + out;
            v >>= 4;
        }
        return out;
    }

    public static function checksum(s:String):Int {
        var h = 5381;
        for (i in 0...s.length)
            h = ((h << 5) + h + s.charCodeAt(i)) & 0xffffff;
        return h;
    }
}

class Main {
    static var first = ["ash", "bram", "cole", "dara", "eli", "finn", "gwen", "hugo", "ines", "jory"];
    static var loot = ["sword", "shield", "bow", "arrows", "potion", "map", "key", "gem", "rope", "torch"];
    static var phrases = [
        "anyone up for the dungeon run", "stop the spam please", "selling a gem for gold",
        "that was a grief move", "meet at the north gate", "no cheat codes here", "lag again tonight"
    ];

    static function main() {
        Bench.run("savetext", work);
    }

    static function work():Int {
        var sum = 0;
        var seed = 7;
        for (round in 0...4000) {
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            var items = [];
            for (k in 0...(seed >> 8) % 6)
                items.push(loot[(seed >> (k + 3)) % 10]);
            var name = first[round % 10] + "_" + (round % 97);
            var p = new Player(name, 1 + round % 60, (seed >> 4) & 0xffff, (seed >> 3) & 511, (seed >> 12) & 511,
                items);
            var line = p.save();
            var q = Player.load(line);
            sum = (sum + q.level + q.gold + q.x * 3 + q.y * 5 + q.items.length) & 0x3fffffff;
            if (q.save() != line)
                sum = (sum + 999) & 0x3fffffff;
            var nm = Chat.titleCase(q.name);
            sum = (sum + (Chat.validName(q.name) ? 1 : 0) + Chat.checksum(nm)) & 0x3fffffff;

            var chat = phrases[round % phrases.length];
            var cleaned = Chat.filter(chat + " " + chat.toUpperCase());
            sum = (sum + Chat.checksum(cleaned)) & 0x3fffffff;
            var cmd = Chat.command("/give  " + name + " " + loot[round % 10] + " " + (round % 9 + 1));
            if (cmd != null) {
                var count = Std.parseInt(cmd[3]);
                sum = (sum + cmd.length * count + cmd[2].length) & 0x3fffffff;
            }
            var log = [Chat.hex(Chat.checksum(line)), name, Std.string(q.level), cmd.join(":")];
            var joined = log.join(" | ");
            sum = (sum + joined.length + Chat.checksum(joined)) & 0x3fffffff;
            var parts = joined.split(" | ");
            for (part in parts)
                sum = (sum + part.charCodeAt(part.length - 1)) & 0x3fffffff;
        }
        return sum;
    }
}
