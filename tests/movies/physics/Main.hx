// A physics world through the game application's bridges: a static ground and a box dropped on
// it. The first contact is traced with both bodies and shapes, the first post-solve report with
// whether it came after that frame's advance, and after 90 frames the box's resting position.
// Needs the game application's physics engine; played alone the calls do nothing.
import flash.events.Event;
import flash.external.ExternalInterface;

class Main {
	static var frame = 0;
	static var beginFrame = -1;
	static var begins = 0;
	static var posts = 0;
	static var updates = 0;
	static var boxX = 0.0;
	static var boxY = 0.0;

	static function bind(className:String):Dynamic {
		var o:Dynamic = {};
		ExternalInterface.call("InitializeNativeOverride", className, o);
		return o;
	}

	static function rect(left:Float, bottom:Float, right:Float, top:Float, id:Int, density:Float):Dynamic {
		return {
			shape: "polygon",
			count: 4,
			id: id,
			density: density,
			points: [{x: left, y: bottom}, {x: right, y: bottom}, {x: right, y: top}, {x: left, y: top}]
		};
	}

	static function round2(v:Float):Float {
		return Math.round(v * 100) / 100;
	}

	static function main() {
		var physics = bind("Physics");
		physics.onBeginCollision = function(shapeA:Int, bodyA:Int, shapeB:Int, bodyB:Int, nx:Float, ny:Float, points:Array<Float>) {
			begins++;
			if (begins == 1) {
				beginFrame = frame;
				var low = bodyA < bodyB;
				Out.p("onBeginCollision bodies " + (low ? bodyA : bodyB) + " " + (low ? bodyB : bodyA) + " shapes "
					+ (low ? shapeA : shapeB) + " " + (low ? shapeB : shapeA) + " points " + points.length);
			}
		};
		physics.onPostCollision = function(shapeA:Int, bodyA:Int, shapeB:Int, bodyB:Int, nx:Float, ny:Float, points:Array<Float>,
				impulses:Array<Float>) {
			posts++;
			if (posts == 1)
				Out.p("onPostCollision after the advance " + (frame == beginFrame + 1) + " impulses " + impulses.length);
		};
		physics.ctorNative();
		physics.startupNative({gravity: {x: 0, y: -9.8}, timestepInHz: 30});
		physics.resumeNative();

		// The ground's top face at -0.005: with both skins (0.01 each) less the overlap the
		// library allows (0.005), a box of half height 0.5 rests with its centre at 0.51.
		var ground = bind("PhysicsBody");
		ground.ctorNative(1, {type: 0, position: {x: 0, y: 0}});
		ground.addShapeNative(rect(-10, -1, 10, -0.005, 10, 0));
		var box = bind("PhysicsBody");
		box.onUpdate = function(x:Float, y:Float, vx:Float, vy:Float) {
			updates++;
			boxX = x;
			boxY = y;
		};
		box.ctorNative(2, {type: 2, position: {x: 0, y: 3}});
		box.addShapeNative(rect(-0.5, -0.5, 0.5, 0.5, 20, 1));

		var root = flash.Lib.current;
		var onEnter:Event->Void = null;
		onEnter = function(_:Event) {
			frame++;
			if (frame == 90) {
				root.removeEventListener(Event.ENTER_FRAME, onEnter);
				Out.p("begins " + begins + " updates " + (updates > 80));
				Out.p("box rests at " + round2(boxX) + ", " + round2(boxY));
				var hits:Array<Dynamic> = physics.rayCastNative({x: 0, y: 5}, {x: 0, y: -5}, "closest");
				Out.p("ray hits body " + hits[0].body.body + " shape " + hits[0].body.shape + " at " + round2(hits[0].contactPoint.y));
				box.destroyNative();
				physics.shutdownNative();
			}
		};
		root.addEventListener(Event.ENTER_FRAME, onEnter);
	}
}
