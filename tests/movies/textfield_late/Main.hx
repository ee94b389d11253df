// Late changes to shown text fields: three fields with a red background and border, only the first
// selectable; on the second frame each gets a blue background and a new text. Every field must
// show its change (tests/tools/conformance/TextFieldLateChangeImageTest looks at frames 1 and 4);
// the trace lines tell what script set.
import flash.events.Event;
import flash.text.TextField;

class Main {
	static var fields:Array<TextField> = [];
	static var frame = 0;

	static function onFrame(_:Event):Void {
		++frame;
		if (frame != 2)
			return;
		for (f in fields) {
			f.backgroundColor = 0x0000FF;
			f.text = "late";
			Out.p(f.selectable + " " + StringTools.hex(f.backgroundColor, 6) + " " + f.text);
		}
	}

	static function main() {
		Out.p("textfield_late");
		for (i in 0...3) {
			var f = new TextField();
			f.selectable = i == 0;
			f.background = true;
			f.backgroundColor = 0xFF0000;
			f.border = true;
			f.borderColor = 0x00FF00;
			f.x = 20 + i * 120;
			f.y = 20;
			f.width = 100;
			f.height = 60;
			f.text = "early";
			flash.Lib.current.addChild(f);
			fields.push(f);
			Out.p(f.selectable + " " + StringTools.hex(f.backgroundColor, 6) + " " + f.text);
		}
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, onFrame);
	}
}
