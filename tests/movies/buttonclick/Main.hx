// A button of the written movie's library (the fixture binds class Btn to a DefineButton2 with
// SymbolClass): made by script, placed at (100, 100), it traces the mouse events it hears.
import flash.display.SimpleButton;
import flash.events.MouseEvent;

class Btn extends SimpleButton {}

class Main {
	static function main() {
		var b = new Btn();
		b.x = 100;
		b.y = 100;
		b.name = "btn";
		flash.Lib.current.addChild(b);
		b.addEventListener(MouseEvent.ROLL_OVER, function(_) Out.p("rollOver"));
		b.addEventListener(MouseEvent.MOUSE_DOWN, function(_) Out.p("mouseDown"));
		b.addEventListener(MouseEvent.MOUSE_UP, function(_) Out.p("mouseUp"));
		b.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) Out.p("click " + e.stageX + " " + e.stageY + " " + (e.target == b)));
		b.addEventListener(MouseEvent.ROLL_OUT, function(_) Out.p("rollOut"));
		Out.p("listening " + b.width + " " + b.height + " " + (b.upState == null) + " " + b.enabled);
	}
}
