// Gotos on a movie written by the C++ test (MovieClipGotoTest): a main timeline of two scenes
// ("A": frames 1-10, "B": frames 11-12; labels "two" on 2, "nine" on 9, "b1" on 11, "b2" on 12)
// and a 10-frame clip "clip" labelled "c3" on frame 3. Played alone (one frame) it only says so.
import flash.display.MovieClip;
import flash.events.Event;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function labels(a:Array<flash.display.FrameLabel>):String {
		return [for (l in a) l.name + "@" + l.frame].join(",");
	}

	static function run() {
		var root:MovieClip = flash.Lib.current;
		var droot:Dynamic = root;
		root.stop();
		var clip:MovieClip = cast root.getChildByName("clip");
		clip.stop();
		var numbers:Array<Dynamic> = [0, -3, 3000000000.0, 1000, 4];
		for (n in numbers) {
			clip.gotoAndStop(n);
			Out.p("clip " + n + " -> " + clip.currentFrame);
		}
		clip.gotoAndStop("c3");
		Out.p(clip.currentFrame + " " + clip.currentLabel + " " + clip.currentFrameLabel);
		clip.gotoAndStop(5);
		Out.p(clip.currentFrame + " " + clip.currentLabel + " " + clip.currentFrameLabel);
		clip.gotoAndStop(" +2");
		Out.p(clip.currentFrame);
		err(function() clip.gotoAndStop("c3", "A"));
		var cs = clip.currentScene;
		Out.p("[" + cs.name + "] " + cs.numFrames + " " + labels(cs.labels) + " " + clip.scenes.length);
		clip.nextScene();
		Out.p(clip.currentFrame);

		root.gotoAndStop("3");
		Out.p("root " + root.currentFrame + " " + root.currentScene.name + " " + root.currentLabel);
		root.play();
		err(function() root.gotoAndStop("b1"));
		Out.p(root.currentFrame + " " + droot.isPlaying);
		err(function() root.gotoAndStop("two", "C"));
		err(function() root.gotoAndStop("two", "B"));
		root.gotoAndStop("b2", "B");
		var s = root.currentScene;
		Out.p(root.currentFrame + " " + s.name + " " + s.numFrames + " " + labels(s.labels) + " " + labels(root.currentLabels));
		Out.p(root.scenes.length + " " + root.scenes[0].name + " " + root.scenes[0].numFrames + " "
			+ labels(root.scenes[0].labels) + " " + (root.scenes[0] != root.scenes[0]));
		root.gotoAndStop(5, "B");
		Out.p(root.currentFrame + " " + root.currentScene.name);
		root.nextScene();
		Out.p(root.currentFrame + " " + droot.isPlaying);
		root.nextScene();
		Out.p(root.currentFrame);
		root.prevScene();
		Out.p(root.currentFrame + " " + droot.isPlaying);
		root.stop();
		// An enterFrame handler runs inside action processing: the new frame's script runs once
		// the handler returns, and only once (a goto to the same frame queues nothing).
		root.addFrameScript(8, function() Out.p("script of frame 9"));
		root.gotoAndStop("nine");
		Out.p("after goto " + root.currentFrame);
		root.gotoAndStop(9);
		Out.p("after goto to the same frame");
		// stopAllMovieClips stops the container itself and the clips inside it.
		var placed:MovieClip = cast root.getChildByName("clip");
		root.play();
		placed.play();
		droot.stopAllMovieClips();
		Out.p("stopped " + droot.isPlaying + " " + (cast placed : Dynamic).isPlaying);
	}

	static function main() {
		var root:MovieClip = flash.Lib.current;
		if (root.totalFrames == 1) {
			Out.p("standalone");
			return;
		}
		var once:Event->Void = null;
		once = function(_:Event) {
			root.removeEventListener(Event.ENTER_FRAME, once);
			run();
		};
		root.addEventListener(Event.ENTER_FRAME, once);
	}
}
