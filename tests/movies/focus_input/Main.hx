// Focus, keys and typed text, driven by the test that plays the movie: three input fields and a
// tab-enabled sprite in reading order, focusIn and focusOut traced with their related objects,
// typed characters with "textInput" (one prevented) and "change", Tab and Shift+Tab in the
// automatic order and then by tabIndex, a keyFocusChange a listener cancels, and the charCode,
// keyLocation and shiftKey of keys. Every eighth frame the movie takes a step and traces
// "step N"; the test then sends that step's keys, one a frame.
import flash.display.InteractiveObject;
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
	static var step = 0;
	static var frame = 0;
	static var a:TextField;
	static var b:TextField;
	static var c:TextField;
	static var s:Sprite;

	static function name(o:Dynamic):String {
		return o == null ? "null" : o == stage ? "stage" : o.name;
	}

	static function input(n:String, y:Float):TextField {
		var t = new TextField();
		t.name = n;
		t.type = TextFieldType.INPUT;
		t.x = 10;
		t.y = y;
		t.width = 100;
		t.height = 20;
		return t;
	}

	static function watch(o:InteractiveObject):Void {
		o.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) {
			Out.p("in " + name(e.target) + " from " + name(e.relatedObject) + " " + e.bubbles + " " + e.cancelable);
		});
		o.addEventListener(FocusEvent.FOCUS_OUT, function(e:FocusEvent) {
			Out.p("out " + name(e.target) + " to " + name(e.relatedObject));
		});
	}

	static function main() {
		var root = flash.Lib.current;
		stage = root.stage;
		a = input("a", 10);
		b = input("b", 40);
		s = new Sprite();
		s.name = "s";
		s.graphics.beginFill(0x3060C0);
		s.graphics.drawRect(0, 0, 40, 20);
		s.graphics.endFill();
		s.x = 10;
		s.y = 70;
		s.tabEnabled = true;
		c = input("c", 100);
		for (o in [a, b, s, c]) {
			root.addChild(o);
			watch(o);
		}
		a.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) {
			Out.p("textInput " + e.text + " " + e.bubbles + " " + e.cancelable);
			if (e.text == "x")
				e.preventDefault();
		});
		a.addEventListener(Event.CHANGE, function(_) {
			Out.p("change " + a.text);
		});
		stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
			if (e.keyCode != 9)
				Out.p("key " + name(e.target) + " " + e.keyCode + " " + e.charCode + " " + e.keyLocation + " " + e.shiftKey);
		});
		stage.focus = a;
		a.text = "by script";
		a.text = "";
		Out.p("focus " + name(stage.focus));
		root.addEventListener(Event.ENTER_FRAME, function(_) {
			if (frame++ % 8 == 0) {
				step++;
				run();
			}
		});
	}

	static function run():Void {
		switch (step) {
			case 1:
				// The test types h, x, Escape and i.
				Out.p("step 1");
			case 2:
				Out.p("typed " + a.text);
				// Tab four times: the reading order a, b, s, c and round to a.
				Out.p("step 2");
			case 3:
				Out.p("focus " + name(stage.focus));
				// Shift+Tab twice: a, c, s.
				Out.p("step 3");
			case 4:
				Out.p("focus " + name(stage.focus));
				// s refuses to give the focus away by key.
				s.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, function(e:FocusEvent) {
					Out.p("keyFocusChange " + name(e.target) + " to " + name(e.relatedObject) + " " + e.keyCode + " "
						+ e.shiftKey);
					e.preventDefault();
				});
				// Tab once.
				Out.p("step 4");
			case 5:
				Out.p("focus " + name(stage.focus));
				// By tab index: b, c, a; s has none and drops out.
				a.tabIndex = 3;
				b.tabIndex = 1;
				c.tabIndex = 2;
				stage.focus = b;
				// Tab three times.
				Out.p("step 5");
			case 6:
				Out.p("focus " + name(stage.focus));
				stage.focus = null;
				// Escape, left Shift, right Shift, a.
				Out.p("step 6");
			case 7:
				Out.p("done");
			default:
		}
	}
}
