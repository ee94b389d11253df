// Input to objects the movie puts on the stage itself (beside the root clip), driven by the
// test that plays the movie: Tab by tabIndex with a read-only field that has one, then, after
// Escape rebuilds the fields within the same pass, in reading order; typed text and Backspace
// in a field (script's keyDown before the edit); a press on a field on the stage gives it the
// focus. "step N" asks the test for that step's input, all
// of it in one frame. Then script's focus on a plain sprite and the stage's tabChildren.
import flash.display.Sprite;
import flash.display.Stage;
import flash.events.Event;
import flash.events.FocusEvent;
import flash.events.KeyboardEvent;
import flash.events.TextEvent;
import flash.text.TextField;
import flash.text.TextFieldType;

class Main {
	static var stage:Stage;
	static var frame = 0;
	static var step = 0;
	static var fields:Array<TextField> = [];

	static function name(o:Dynamic):String {
		return o == null ? "null" : o.name;
	}

	static function field(n:String, y:Float, editable:Bool, onStage:Bool, tabIndex:Int):TextField {
		var t = new TextField();
		t.name = n;
		t.type = editable ? TextFieldType.INPUT : TextFieldType.DYNAMIC;
		t.x = 10;
		t.y = y;
		t.width = 100;
		t.height = 20;
		if (tabIndex > 0)
			t.tabIndex = tabIndex;
		if (onStage)
			stage.addChild(t);
		else
			flash.Lib.current.addChild(t);
		fields.push(t);
		return t;
	}

	static function build(round:Int):Void {
		for (t in fields)
			t.parent.removeChild(t);
		fields = [];
		if (round == 1) {
			// By index: f2, f1, f4; f3 cannot be edited and is passed over.
			stage.focus = field("f1", 10, true, true, 3);
			field("f2", 40, true, true, 1);
			field("f3", 70, false, true, 2);
			field("f4", 100, true, false, 4);
		} else {
			// Without indexes: top to bottom, whichever container holds the object.
			field("g3", 70, true, false, 0);
			field("g2", 40, true, true, 0);
			var g1 = field("g1", 10, true, false, 0);
			g1.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
				if (e.keyCode != 9)
					Out.p("key " + e.keyCode + " " + g1.text);
			});
			g1.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) {
				Out.p("textInput " + e.text);
			});
			g1.addEventListener(Event.CHANGE, function(_) {
				Out.p("change " + g1.text);
			});
		}
	}

	// Script gives the focus to a sprite outside the tab order; the stage's tabChildren is the
	// root clip's.
	static function scriptSteps():Void {
		Out.p("focus " + name(stage.focus));
		var plain = new Sprite();
		plain.name = "plain";
		flash.Lib.current.addChild(plain);
		stage.focus = plain;
		Out.p("focus " + name(stage.focus));
		stage.tabChildren = false;
		Out.p("tabChildren " + stage.tabChildren + " " + flash.Lib.current.tabChildren);
	}

	static function main() {
		stage = flash.Lib.current.stage;
		stage.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) {
			Out.p("in " + name(e.target) + " from " + name(e.relatedObject));
		});
		stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
			if (e.keyCode == 27) {
				Out.p("rebuild");
				build(2);
			}
		});
		// A field: its hit test needs no drawing tessellated.
		var box = new TextField();
		box.name = "box";
		box.type = TextFieldType.INPUT;
		box.x = 200;
		box.y = 200;
		box.width = 40;
		box.height = 20;
		stage.addChild(box);
		build(1);
		Out.p("focus " + name(stage.focus) + ", the stage's name " + stage.name);
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
			if (frame++ % 4 == 0) {
				step++;
				if (step < 5)
					Out.p("step " + step);
				else if (step == 5)
					scriptSteps();
			}
		});
	}
}
