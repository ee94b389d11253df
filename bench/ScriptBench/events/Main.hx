// An event dispatcher as game code writes its own: listeners by type in a map of arrays,
// closures that capture and write locals, bound methods as listeners, a fresh event object per
// dispatch, listeners added and removed while the game runs.
class GameEvent {
    public var type:String;
    public var value:Int;
    public var stopped:Bool;

    public function new(type:String, value:Int) {
        this.type = type;
        this.value = value;
        this.stopped = false;
    }

    public function stop():Void {
        stopped = true;
    }
}

class Dispatcher {
    var listeners:Map<String, Array<GameEvent->Void>>;

    public function new() {
        listeners = new Map();
    }

    public function on(type:String, f:GameEvent->Void):Void {
        var list = listeners.get(type);
        if (list == null) {
            list = [];
            listeners.set(type, list);
        }
        list.push(f);
    }

    public function off(type:String, f:GameEvent->Void):Void {
        var list = listeners.get(type);
        if (list != null)
            list.remove(f);
    }

    public function dispatch(e:GameEvent):Bool {
        var list = listeners.get(e.type);
        if (list == null)
            return false;
        for (f in list.copy()) {
            f(e);
            if (e.stopped)
                return false;
        }
        return true;
    }
}

class Hud {
    public var score:Int = 0;
    public var hits:Int = 0;

    public function new() {}

    public function onScore(e:GameEvent):Void {
        score = (score + e.value) & 0x3fffffff;
    }

    public function onHit(e:GameEvent):Void {
        hits++;
        if (e.value > 90)
            e.stop();
    }
}

class Main {
    static var types = ["score", "hit", "tick", "pickup"];

    static function main() {
        Bench.run("events", work);
    }

    static function work():Int {
        var d = new Dispatcher();
        var hud = new Hud();
        var ticks = 0;
        var combo = 0;
        var pickups = 0;
        d.on("score", hud.onScore);
        d.on("hit", hud.onHit);
        d.on("tick", function(e) ticks += e.value);
        d.on("score", function(e) combo = (combo * 3 + e.value) & 0xffff);
        d.on("hit", function(e) combo = 0);
        var pickup = function(e:GameEvent) pickups = (pickups + e.value) & 0x3fffffff;
        var seed = 7;
        var delivered = 0;
        for (i in 0...600000) {
            seed = (seed * 1103 + 12345) & 0x3fffffff;
            var type = types[(seed >> 4) & 3];
            if (d.dispatch(new GameEvent(type, (seed >> 8) % 100)))
                delivered++;
            if ((i & 1023) == 0)
                d.on("pickup", pickup);
            else if ((i & 1023) == 512)
                d.off("pickup", pickup);
        }
        return (hud.score + hud.hits * 7 + ticks + combo + pickups + delivered) & 0x3fffffff;
    }
}
