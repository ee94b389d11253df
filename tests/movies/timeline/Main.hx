// Script-made sprites and clips get player objects (they join the display list, count as
// children, take names), the timeline members of a one-frame clip (gotos are clamped, an
// unknown label is ArgumentError 2109 and moves nothing; its one scene is the whole timeline;
// a FrameLabel made by script keeps its initial values), button mode, the hand cursor and a
// drag that a second startDrag leaves in place.
import flash.display.MovieClip;
import flash.display.Sprite;

class Box extends Sprite {
	public var tag:String;

	public function new() {
		super();
		tag = "box";
	}
}

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function main() {
		var root = flash.Lib.current;
		var s = new Sprite();
		root.addChild(s);
		Out.p((s.parent == root) + " " + root.numChildren + " " + (s.stage != null));
		s.name = "first";
		Out.p(root.getChildByName("first") == s);
		var b = new Box();
		s.addChild(b);
		Out.p(b.tag + " " + (b.parent == s) + " " + s.numChildren + " " + root.contains(b));
		s.x = 12.5;
		Out.p(s.x);

		var mc = new MovieClip();
		root.addChild(mc);
		Out.p(mc.currentFrame + " " + mc.totalFrames + " " + mc.framesLoaded + " " + mc.currentLabel + " "
			+ mc.currentFrameLabel);
		mc.gotoAndStop(5);
		Out.p(mc.currentFrame);
		mc.gotoAndPlay(0);
		Out.p(mc.currentFrame);
		err(function() mc.gotoAndStop("nowhere"));
		Out.p(mc.currentFrame);
		err(function() mc.gotoAndStop("1"));
		mc.nextFrame();
		mc.prevFrame();
		mc.nextScene();
		Out.p(mc.currentFrame);
		var dmc:Dynamic = mc;
		Out.p(dmc.isPlaying + " " + mc.enabled + " " + mc.trackAsMenu);
		mc.trackAsMenu = true;
		mc.enabled = false;
		mc.play();
		Out.p(dmc.isPlaying + " " + mc.enabled + " " + mc.trackAsMenu);

		var scene = mc.currentScene;
		Out.p("[" + scene.name + "] " + scene.numFrames + " " + scene.labels.length + " " + mc.scenes.length + " "
			+ mc.currentLabels.length + " " + (mc.currentLabels != mc.currentLabels));
		var made = new flash.display.FrameLabel("x", 3);
		Out.p(made.frame + " [" + made.name + "]");
		Out.p(s.buttonMode);
		s.buttonMode = true;
		Out.p(s.buttonMode);
		s.useHandCursor = false;
		Out.p(s.useHandCursor);
		s.useHandCursor = true;
		Out.p(s.useHandCursor);

		s.startDrag(false, new flash.geom.Rectangle(10, 20, 30, 40));
		mc.startDrag(true);
		mc.stopDrag();
		Out.p("dragged");
		root.removeChild(s);
		Out.p(root.contains(b) + " " + (b.stage == null));
	}
}
