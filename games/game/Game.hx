// The game the loader loads: rounds of catching falling rocks with a ship; Space after a round
// starts the next. The rocks are
// bodies of the physics bridge, made from JSON descriptions; the bridge reports their contacts
// with the ship (a catch: score, a hit sound) and with the ground (a miss). The level comes
// from an XML description, the scores are TextFields in an embedded font, and the high-score
// table goes through the save bridge. The random numbers come from a fixed seed, so a round with
// the same inputs at the same times plays the same way.
//
// One clock drives the round, at any frame rate: the seconds of play, summed from getTimer's
// steps (at most 0.1 s a frame, so a pause or a stall does not skip play). The rocks spawn, the
// round ends and the ship moves on it, and the physics world follows it: the engine steps at most
// once every 33 ms of its own time, each step simulating timescale x 1/30 s, so the game notes
// each step (the falling rocks moved) and sets the next step's timescale to the time the world is
// behind the clock.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.GradientType;
import flash.display.MovieClip;
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.KeyboardEvent;
import flash.external.ExternalInterface;
import flash.filters.GlowFilter;
import flash.geom.Matrix;
import flash.text.Font;
import flash.text.TextField;
import flash.text.TextFormat;
import flash.utils.Dictionary;
import flash.Lib;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "A-Za-z0-9 :.")
class GameFont extends Font {}

@:bitmap("assets/rock.png")
class RockImage extends BitmapData {}

class Rock {
	public var id:Int;
	public var body:Dynamic;
	public var view:Sprite;
	public var x = 0.0;
	public var y = 0.0;
	public var dead = false;
	public var moved = false; // since the last frame: a physics step ran


	public function new(id:Int) {
		this.id = id;
	}
}

class Game {
	static inline var SCALE = 32.0; // pixels per metre
	static inline var HEIGHT = 360.0;
	static inline var SHIP_ID = 1;
	static inline var GROUND_ID = 2;
	static inline var KEY_LEFT = 37;
	static inline var KEY_RIGHT = 39;
	static inline var KEY_ESCAPE = 27;
	static inline var KEY_SPACE = 32;
	static inline var STEP = 1 / 30; // the physics world's step at timescale 1
	static inline var MAX_SCALE = 4.0; // a longer step would let fast rocks pass the ship
	static inline var MAX_FRAME_MS = 100; // the play a frame can add

	static var LEVEL = '<level seed="4242" spawnMs="250" rocks="8" roundMs="4000">
		<ship y="1.1" halfWidth="0.9" halfHeight="0.25" speed="7.2"/>
		<ground top="0.5"/>
		<rock radius="0.4" top="11.5" left="1.5" right="18.5" fall="-6"/>
	</level>';

	static var ROCK_BODY = '{"type": 2, "position": {"x": 0, "y": 0}, "linearVelocity": {"x": 0, "y": 0}}';
	static var ROCK_SHAPE = '{"shape": "circle", "radius": 0.4, "id": 0, "density": 1, "restitution": 0.1}';

	static function main() {
		Bus.start = function(root:MovieClip) new Game(root);
	}

	var root:MovieClip;
	var bridges:Dynamic;
	var physics:Dynamic;
	var save:Dynamic;
	var hitSound:Dynamic;
	var rocks = new Dictionary();
	var rockCount = 0;
	var pending:Array<Rock> = [];
	var frame = 0;
	var seed = 0.0;
	var score = 0;
	var catches = 0;
	var misses = 0;
	var over = false;
	var round = 1;
	var again = false; // Space was pressed after the round: the next frame starts a new one
	var roundStart = 0; // the clock's milliseconds when the round started
	var table:Array<Int> = [];
	// Milliseconds of play, the getTimer reading they were summed to, the seconds the physics
	// world has simulated and the timescale of its next step.
	var clock = 0;
	var lastTimer = 0;
	var worldTime = 0.0;
	var scale = 1.0;
	var spawned = 0;

	// Level values.
	var shipY:Float;
	var shipHalfWidth:Float;
	var shipHalfHeight:Float;
	var shipSpeed:Float; // metres a second
	var groundTop:Float;
	var rockRadius:Float;
	var rockTop:Float;
	var rockLeft:Float;
	var rockRight:Float;
	var rockFall:Float;

	var ship:Sprite;
	var shipBody:Dynamic;
	var shipX = 10.0;
	var keyLeft = false;
	var keyRight = false;
	var padDirection = 0.0;
	var layer:Sprite;
	var scoreField:TextField;
	var tableField:TextField;
	var banner:TextField;
	var hint:TextField;
	var rockImage:BitmapData;

	public function new(root:MovieClip) {
		this.root = root;
		bridges = Bus.bridges;
		physics = bridges.physics;
		save = bridges.save;
		readLevel();
		drawScene();
		startPhysics();
		startSound();
		readHighScores();
		var stage = root.stage;
		stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) key(e.keyCode, true));
		stage.addEventListener(KeyboardEvent.KEY_UP, function(e:KeyboardEvent) key(e.keyCode, false));
		bridges.gamepad.onUpdate = padUpdate;
		lastTimer = Lib.getTimer();
		root.addEventListener(Event.ENTER_FRAME, onFrame);
		Out.p("round started, seed " + seed);
	}

	var spawnMs = 400;
	var rocksToSpawn = 9;
	var roundMs = 4000;

	function readLevel() {
		var level = Xml.parse(LEVEL).firstElement();
		seed = Std.parseFloat(level.get("seed"));
		spawnMs = Std.parseInt(level.get("spawnMs"));
		rocksToSpawn = Std.parseInt(level.get("rocks"));
		roundMs = Std.parseInt(level.get("roundMs"));
		for (e in level.elements()) {
			switch (e.nodeName) {
				case "ship":
					shipY = Std.parseFloat(e.get("y"));
					shipHalfWidth = Std.parseFloat(e.get("halfWidth"));
					shipHalfHeight = Std.parseFloat(e.get("halfHeight"));
					shipSpeed = Std.parseFloat(e.get("speed"));
				case "ground":
					groundTop = Std.parseFloat(e.get("top"));
				case "rock":
					rockRadius = Std.parseFloat(e.get("radius"));
					rockTop = Std.parseFloat(e.get("top"));
					rockLeft = Std.parseFloat(e.get("left"));
					rockRight = Std.parseFloat(e.get("right"));
					rockFall = Std.parseFloat(e.get("fall"));
			}
		}
	}

	// Park and Miller's generator, exact in doubles.
	function random():Float {
		seed = (seed * 16807.0) % 2147483647.0;
		return seed / 2147483647.0;
	}

	function field(size:Int, color:Int):TextField {
		var f = new TextField();
		f.embedFonts = true;
		f.defaultTextFormat = new TextFormat("DejaVu Sans Bold", size, color);
		f.selectable = false;
		return f;
	}

	function drawScene() {
		var sky = new Shape();
		var m = new Matrix();
		m.createGradientBox(640, HEIGHT, Math.PI / 2);
		sky.graphics.beginGradientFill(GradientType.LINEAR, [0x102040, 0x406080], [1, 1], [0, 255], m);
		sky.graphics.drawRect(0, 0, 640, HEIGHT);
		sky.graphics.endFill();
		// The ground: a filled band with a stroked top edge.
		sky.graphics.beginFill(0x305020);
		sky.graphics.drawRect(0, toScreenY(groundTop), 640, HEIGHT - toScreenY(groundTop));
		sky.graphics.endFill();
		sky.graphics.lineStyle(3, 0x80C040);
		sky.graphics.moveTo(0, toScreenY(groundTop));
		sky.graphics.lineTo(640, toScreenY(groundTop));
		root.addChild(sky);

		layer = new Sprite();
		root.addChild(layer);
		rockImage = new RockImage(0, 0);

		ship = new Sprite();
		var w = shipHalfWidth * SCALE, h = shipHalfHeight * SCALE;
		var sm = new Matrix();
		sm.createGradientBox(2 * w, 2 * h, Math.PI / 2, -w, -h);
		ship.graphics.lineStyle(2, 0xFFFFFF);
		ship.graphics.beginGradientFill(GradientType.LINEAR, [0xFFD040, 0xC04010], [1, 1], [0, 255], sm);
		ship.graphics.moveTo(-w, h);
		ship.graphics.lineTo(-w * 0.6, -h);
		ship.graphics.lineTo(w * 0.6, -h);
		ship.graphics.lineTo(w, h);
		ship.graphics.lineTo(-w, h);
		ship.graphics.endFill();
		layer.addChild(ship);
		placeShip();

		var title = field(26, 0xFFFFFF);
		title.text = "ROCK CATCH";
		title.width = 260;
		title.x = 20;
		title.y = 10;
		title.filters = [new GlowFilter(0x40C0FF, 1, 8, 8, 2, 2)];
		root.addChild(title);
		scoreField = field(18, 0xFFFF80);
		scoreField.width = 200;
		scoreField.x = 20;
		scoreField.y = 48;
		root.addChild(scoreField);
		tableField = field(14, 0xE0E0E0);
		tableField.width = 200;
		tableField.height = 100;
		tableField.multiline = true;
		tableField.x = 470;
		tableField.y = 12;
		root.addChild(tableField);
		banner = field(30, 0xFFFFFF);
		banner.width = 400;
		banner.x = 200;
		banner.y = 140;
		root.addChild(banner);
		hint = field(16, 0xFFFF80);
		hint.width = 400;
		hint.x = 260;
		hint.y = 184;
		root.addChild(hint);
		showScore();
		showTable();
	}

	function toScreenY(y:Float):Float {
		return HEIGHT - y * SCALE;
	}

	function placeShip() {
		ship.x = shipX * SCALE;
		ship.y = toScreenY(shipY);
	}

	function startPhysics() {
		physics.onBeginCollision = contact;
		physics.ctorNative();
		physics.startupNative({gravity: {x: 0, y: -9.8}, timestepInHz: 1 / STEP});
		physics.resumeNative();
		var ground = Bus.bind("PhysicsBody");
		ground.ctorNative(GROUND_ID, {type: 0, position: {x: 0, y: 0}});
		ground.addShapeNative(box(10, groundTop - 1, 10, 1, GROUND_ID));
		shipBody = Bus.bind("PhysicsBody");
		shipBody.ctorNative(SHIP_ID, {type: 1, position: {x: shipX, y: shipY}});
		shipBody.addShapeNative(box(0, 0, shipHalfWidth, shipHalfHeight, SHIP_ID));
	}

	static function box(cx:Float, cy:Float, hw:Float, hh:Float, id:Int):Dynamic {
		return {
			shape: "polygon",
			count: 4,
			id: id,
			density: 0,
			points: [
				{x: cx - hw, y: cy - hh},
				{x: cx + hw, y: cy - hh},
				{x: cx + hw, y: cy + hh},
				{x: cx - hw, y: cy + hh}
			]
		};
	}

	function startSound() {
		var bank = Bus.bind("AudioBank");
		hitSound = Bus.bind("AudioEvent");
		bank.onLoadComplete = function(ok:Bool) {
			Out.p("sound bank loaded " + ok);
			hitSound.onLoadComplete = function(ok:Bool) Out.p("hit sound loaded " + ok);
			hitSound.ctorNative("sfx/hit");
			hitSound.loadNative();
		};
		bank.ctorNative("game");
		bank.loadNative();
	}

	// The loader prepared the save before it showed the game.
	function readHighScores() {
		var saved:Dynamic = save.loadObjectNative("scores");
		if (saved != null) {
			var list:Array<Dynamic> = saved;
			for (v in list)
				table.push(Std.int(v));
		}
		Out.p(table.length == 0 ? "no high score yet" : "high score " + table[0]);
		showTable();
	}

	function spawnRock() {
		spawned++;
		var id = 100 + rockCount++;
		var rock = new Rock(id);
		var x = rockLeft + random() * (rockRight - rockLeft);
		var description:Dynamic = haxe.Json.parse(ROCK_BODY);
		description.position.x = x;
		description.position.y = rockTop;
		description.linearVelocity.y = rockFall;
		var shape:Dynamic = haxe.Json.parse(ROCK_SHAPE);
		shape.id = id;
		shape.radius = rockRadius;
		rock.x = x;
		rock.y = rockTop;
		rock.body = Bus.bind("PhysicsBody");
		rock.body.onUpdate = function(x:Float, y:Float, vx:Float, vy:Float) {
			rock.moved = rock.moved || x != rock.x || y != rock.y;
			rock.x = x;
			rock.y = y;
		};
		rock.body.ctorNative(id, description);
		rock.body.addShapeNative(shape);
		Out.p("rock " + (id - 100) + " falls at x " + Math.round(x * 100) / 100 + " from frame " + Bus.frame);
		rock.view = new Sprite();
		var image = new Bitmap(rockImage);
		var size = rockRadius * 2 * SCALE;
		image.width = size;
		image.height = size;
		image.x = -size / 2;
		image.y = -size / 2;
		rock.view.addChild(image);
		layer.addChild(rock.view);
		untyped rocks[id] = rock;
		placeRock(rock);
	}

	function placeRock(rock:Rock) {
		rock.view.x = rock.x * SCALE;
		rock.view.y = toScreenY(rock.y);
	}

	function contact(shapeA:Int, bodyA:Int, shapeB:Int, bodyB:Int, nx:Float, ny:Float, points:Dynamic) {
		var other = bodyA == SHIP_ID || bodyA == GROUND_ID ? bodyB : bodyA;
		var against = other == bodyB ? bodyA : bodyB;
		var rock:Rock = untyped rocks[other];
		if (rock == null || rock.dead || (against != SHIP_ID && against != GROUND_ID))
			return;
		rock.dead = true;
		pending.push(rock);
		if (against == SHIP_ID && !over) {
			catches++;
			score += 10;
			hitSound.playNative();
			Out.p("hit rock " + (rock.id - 100) + " at frame " + Bus.frame + ", score " + score);
		} else {
			misses++;
			Out.p("rock " + (rock.id - 100) + " hit the ground at frame " + Bus.frame);
		}
		showScore();
	}

	function key(code:Int, down:Bool) {
		if (code == KEY_LEFT)
			keyLeft = down;
		else if (code == KEY_RIGHT)
			keyRight = down;
		else if (code == KEY_SPACE && down && over)
			again = true;
		else if (code == KEY_ESCAPE && down)
			ExternalInterface.call("pauseGame", function(resume:Dynamic) Out.p("pause ended: " + resume), "pause");
	}

	function padUpdate(event:Dynamic) {
		var pad:Dynamic = event.gamepads[untyped "0"];
		padDirection = 0;
		if (pad == null)
			return;
		if (pad.DPAD_LEFT)
			padDirection = -1;
		else if (pad.DPAD_RIGHT)
			padDirection = 1;
		else if (Math.abs(pad.LEFT_STICK_ANALOG_X) > 0.25)
			padDirection = pad.LEFT_STICK_ANALOG_X;
	}

	function onFrame(_:Event) {
		frame++;
		var now = Lib.getTimer();
		var ms = now - lastTimer;
		if (ms > MAX_FRAME_MS)
			ms = MAX_FRAME_MS;
		lastTimer = now;
		clock += ms;
		var dt = ms / 1000;
		followClock();
		if (again)
			newRound();
		for (rock in pending) {
			rock.body.destroyNative();
			layer.removeChild(rock.view);
			untyped __delete__(rocks, rock.id);
		}
		pending = [];
		while (!over && spawned < rocksToSpawn && clock - roundStart >= (spawned + 1) * spawnMs)
			spawnRock();
		if (!over && clock - roundStart >= roundMs)
			endRound();
		if (!over) {
			var direction = (keyRight ? 1.0 : 0.0) - (keyLeft ? 1.0 : 0.0) + padDirection;
			if (direction > 1)
				direction = 1;
			if (direction < -1)
				direction = -1;
			shipX += direction * shipSpeed * dt;
			if (shipX < shipHalfWidth)
				shipX = shipHalfWidth;
			if (shipX > 20 - shipHalfWidth)
				shipX = 20 - shipHalfWidth;
			shipBody.applyTransformNative(shipX, shipY, 0);
			placeShip();
		}
		var live:Array<Dynamic> = untyped __keys__(rocks);
		for (id in live)
			placeRock(untyped rocks[id]);
	}

	// Counts the step the world took since the last frame (the step ran with the timescale set
	// then), and sets the next one's. Rocks that hit something in that step still count. Without
	// rocks nothing in the world moves with time: it simply stands at the clock.
	function followClock() {
		var stepped = false, falling = false;
		var live:Array<Dynamic> = untyped __keys__(rocks);
		for (id in live) {
			var rock:Rock = untyped rocks[id];
			falling = true;
			stepped = stepped || rock.moved;
			rock.moved = false;
		}
		if (stepped)
			worldTime += scale * STEP;
		var seconds = clock / 1000;
		if (!falling)
			worldTime = seconds;
		var next = Math.max(0, Math.min((seconds - worldTime) / STEP, MAX_SCALE));
		if (next != scale) {
			scale = next;
			physics.setPropertiesNative({timescale: scale});
		}
	}

	function showScore() {
		scoreField.text = "SCORE " + score;
	}

	function showTable() {
		var text = "HIGH SCORES";
		for (i in 0...3)
			text += "\n" + (i + 1) + ". " + (i < table.length ? Std.string(table[i]) : "");
		tableField.text = text;
	}

	function endRound() {
		over = true;
		Out.p("round over at frame " + Bus.frame + ": score " + score + ", " + catches + " caught, " + misses + " missed");
		var best = table.length == 0 || score > table[0];
		table.push(score);
		table.sort(function(a, b) return b - a);
		if (table.length > 3)
			table = table.slice(0, 3);
		save.saveObjectNative("scores", table);
		Out.p("saved scores " + table.join(" "));
		banner.text = best ? "NEW HIGH SCORE" : "ROUND OVER";
		hint.text = "SPACE: PLAY AGAIN";
		showTable();
	}

	// Clears the field of rocks and starts the next round on this frame's clock. The random
	// numbers go on from where the last round left them.
	function newRound() {
		again = false;
		var live:Array<Dynamic> = untyped __keys__(rocks);
		for (id in live) {
			var rock:Rock = untyped rocks[id];
			rock.body.destroyNative();
			layer.removeChild(rock.view);
		}
		rocks = new Dictionary();
		pending = [];
		round++;
		over = false;
		score = catches = misses = spawned = 0;
		roundStart = clock;
		shipX = 10.0;
		banner.text = "";
		hint.text = "";
		showScore();
		Out.p("round " + round + " started at frame " + Bus.frame);
	}
}
