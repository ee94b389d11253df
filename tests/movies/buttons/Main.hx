// SimpleButton made by script: its defaults, the constructor's state arguments (others skipped),
// one object in two states, the state setters with null, the flags, soundTransform's warning,
// a button on the display list as a child of a sprite, a clip moved between a list and a state, and
// the focus moved between buttons made by script.
import flash.display.Shape;
import flash.display.SimpleButton;
import flash.display.Sprite;

class Main {
	static function main() {
		var empty = new SimpleButton();
		Out.p("empty " + (empty.upState == null) + " " + (empty.overState == null) + " " + (empty.downState == null)
			+ " " + (empty.hitTestState == null) + " " + empty.enabled + " " + empty.trackAsMenu + " " + empty.useHandCursor);
		var a = new Shape();
		var b = new Shape();
		var args:Array<Dynamic> = [a, 5, b];
		var made:SimpleButton = Type.createInstance(SimpleButton, args);
		Out.p("args " + (made.upState == a) + " " + (made.overState == null) + " " + (made.downState == b)
			+ " " + (made.hitTestState == null));
		var c = new Shape();
		c.graphics.beginFill(0xFF0000);
		c.graphics.drawRect(0, 0, 20, 10);
		made.upState = c;
		made.overState = c;
		Out.p("shared " + (made.upState == c) + " " + (made.overState == c));
		made.downState = null;
		Out.p("cleared " + (made.downState == null));
		made.useHandCursor = false;
		Out.p("hand " + made.useHandCursor);
		made.useHandCursor = true;
		Out.p("hand " + made.useHandCursor);
		made.enabled = false;
		made.trackAsMenu = true;
		Out.p("flags " + made.enabled + " " + made.trackAsMenu);
		Out.p("sound " + (made.soundTransform == null));
		var holder = new Sprite();
		flash.Lib.current.addChild(holder);
		holder.addChild(made);
		Out.p("child " + (made.parent == holder) + " " + (made.stage != null) + " " + Std.is(made, flash.display.InteractiveObject));
		Out.p("size " + made.width + " " + made.height);
		// A clip of a display list made a state leaves the list; added back, it leaves the button.
		var clip = new Sprite();
		holder.addChild(clip);
		made.upState = clip;
		Out.p("state " + holder.numChildren + " " + (clip.parent == null) + " " + (made.upState == clip));
		holder.addChild(clip);
		Out.p("back " + holder.numChildren + " " + (clip.parent == holder) + " " + (made.upState == clip));
		// Focus moving between two buttons made by script, then away: each gain and loss reaches
		// the button's own definition, which lives as long as the button.
		var first = new SimpleButton();
		var second = new SimpleButton();
		holder.addChild(first);
		holder.addChild(second);
		var stage = flash.Lib.current.stage;
		stage.focus = first;
		Out.p("focus first " + (stage.focus == first));
		stage.focus = second;
		Out.p("focus second " + (stage.focus == second));
		stage.focus = null;
		Out.p("focus none " + (stage.focus == null));
	}
}
