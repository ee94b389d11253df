// Two mice over two squares: while the extensions are on, each mouse event is a MouseEventEx (still
// a MouseEvent) whose mouseIdx names the mouse and whose buttonIdx names the button; the mouse's
// top-most entity and the object under the press point agree with the event's target.
import flash.display.Sprite;
import flash.events.MouseEvent;
import rediduduv.rir.Extensions;
import rediduduv.rir.MouseEventEx;

class Main {
	static function square(n:String, x:Float):Sprite {
		var s = new Sprite();
		s.name = n;
		s.graphics.beginFill(0x3060C0);
		s.graphics.drawRect(0, 0, 100, 100);
		s.graphics.endFill();
		s.x = x;
		s.y = 50;
		flash.Lib.current.addChild(s);
		return s;
	}

	static function nameOf(o:Dynamic):String {
		return o == null ? "null" : o.name;
	}

	static function heard(e:MouseEvent) {
		var line = e.type + " " + nameOf(e.currentTarget) + " " + Std.isOfType(e, MouseEvent);
		if (Std.isOfType(e, MouseEventEx)) {
			var ex:MouseEventEx = cast e;
			line += " mouse " + ex.mouseIdx + " button " + ex.buttonIdx + " under "
				+ nameOf(Extensions.getMouseTopMostEntity(true, ex.mouseIdx)) + " at "
				+ nameOf(Extensions.getTopMostEntity(e.stageX, e.stageY));
		} else {
			line += " plain";
		}
		Out.p(line);
	}

	static function main() {
		for (s in [square("left", 0), square("right", 200)]) {
			s.addEventListener(MouseEvent.MOUSE_DOWN, heard);
			s.addEventListener(MouseEvent.CLICK, heard);
		}
		Out.p("ready " + nameOf(Extensions.getTopMostEntity(250, 100)) + " " + nameOf(Extensions.getTopMostEntity(150, 100)));
		// Any key switches the extensions.
		flash.Lib.current.stage.addEventListener("keyDown", function(_) {
			Extensions.enabled = !Extensions.enabled;
			Out.p("extensions " + Extensions.enabled);
		});
	}
}
