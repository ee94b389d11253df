// Input fields that hold the focus while a container of theirs leaves the stage: removeChild,
// removeChildAt and removeChildren at one, two and three levels, in the frame of the focus change
// and a frame later; setChildIndex and a move into another container; the container added again.
// One step a frame; every step traces where the focus is. The last steps wait for presses on a
// field at (200, 160) from the test that plays the movie: one container leaves in the frame of
// the press, one a frame later.
import flash.display.Sprite;
import flash.display.Stage;
import flash.events.Event;
import flash.text.TextField;
import flash.text.TextFieldType;

class Main {
	static var root:Sprite;
	static var stage:Stage;
	static var step = 0;
	static var top:TextField;
	// The outermost container and the field of the nest a step works on.
	static var outer:Sprite;
	static var field:TextField;
	// The fields by label (the fields themselves stay unnamed).
	static var fields:Array<TextField> = [];
	static var labels:Array<String> = [];

	static function input(n:String, x:Float, y:Float):TextField {
		var t = new TextField();
		fields.push(t);
		labels.push(n);
		t.type = TextFieldType.INPUT;
		t.border = true;
		t.x = x;
		t.y = y;
		t.width = 100;
		t.height = 20;
		return t;
	}

	// levels sprites inside each other with an input field in the innermost; the field's stage
	// position is (x, y).
	static function nest(n:String, levels:Int, x:Float, y:Float):Void {
		outer = new Sprite();
		outer.name = n + "0";
		var inner = outer;
		for (i in 1...levels) {
			var s = new Sprite();
			s.name = n + i;
			inner.addChild(s);
			inner = s;
		}
		field = input(n, x, y);
		inner.addChild(field);
	}

	static function focusName():String {
		var f = stage.focus;
		if (f == null)
			return "null";
		for (i in 0...fields.length)
			if (fields[i] == f)
				return labels[i];
		return f.name;
	}

	static function p(what:String):Void {
		Out.p(what + ": " + focusName());
	}

	static function main() {
		root = flash.Lib.current;
		stage = root.stage;
		top = input("top", 10, 10);
		root.addChild(top);
		stage.focus = top;
		p("top focused");
		root.addEventListener(Event.ENTER_FRAME, function(_) {
			step++;
			run();
		});
	}

	static function run():Void {
		switch (step) {
			case 1 | 2 | 3:
				// In the frame of the focus change, at one, two and three levels.
				stage.focus = top;
				nest("f" + step, step, 10, 40);
				root.addChild(outer);
				stage.focus = field;
				p("f" + step + " focused");
				root.removeChild(outer);
				p("f" + step + " container removed");
			case 4:
				stage.focus = top;
				nest("g", 2, 10, 40);
				root.addChild(outer);
				stage.focus = field;
				p("g focused");
			case 5:
				// A frame after the focus change.
				root.removeChild(outer);
				p("g container removed");
			case 6:
				stage.focus = top;
				nest("h", 3, 10, 40);
				root.addChildAt(outer, 0);
				stage.focus = field;
				p("h focused");
				root.removeChildAt(0);
				p("h removeChildAt");
			case 7:
				// removeChildren on a holder with two nests; the focus is in the second.
				var holder = new Sprite();
				holder.name = "holder";
				nest("i", 1, 10, 40);
				holder.addChild(outer);
				nest("j", 2, 10, 70);
				holder.addChild(outer);
				root.addChild(holder);
				stage.focus = field;
				p("j focused");
				holder.removeChildren();
				p("j removeChildren");
				root.removeChild(holder);
			case 8:
				nest("k", 2, 10, 40);
				root.addChild(outer);
				stage.focus = field;
				root.setChildIndex(outer, 0);
				p("k setChildIndex");
				root.removeChild(outer);
				p("k container removed");
			case 9:
				// The same container again a frame later: the field is back, the focus is not.
				root.addChild(outer);
				p("k container added again");
				stage.focus = field;
				p("k focused again");
			case 10:
				// Into another container on the stage: the field leaves the stage on the way.
				var other = new Sprite();
				other.name = "other";
				root.addChild(other);
				other.addChild(outer);
				p("k moved into other");
				stage.focus = field;
				p("k focused in other");
				root.removeChild(other);
				p("other removed");
			case 11:
				stage.focus = top;
				nest("m", 2, 200, 160);
				root.addChild(outer);
				Out.p("press m");
			case 12:
				// The press came before this frame's script.
				p("m pressed");
				root.removeChild(outer);
				p("m container removed");
			case 13:
				nest("n", 3, 200, 160);
				root.addChild(outer);
				Out.p("press n");
			case 14:
				p("n pressed");
			case 15:
				root.removeChild(outer);
				p("n container removed a frame later");
			case 16:
				stage.focus = top;
				p("done");
			default:
		}
	}
}
