// Sounds played to their end: a library sound (tone.wav, embedded: 2,205 frames of 16-bit mono
// at 22,050 Hz, 0.1 s, 4,410 bytes of samples) and a file beside the movie (beside.wav, written
// by the test that plays it: 4,410 frames of 16-bit mono at 44,100 Hz, 0.1 s, 8,864 bytes with
// its header), each ending in "soundComplete" on its channel; the file's load tells "open",
// "progress" and "complete" after the constructor; a missing file ends in "ioError"; a channel
// stopped at once never completes.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.media.Sound;
import flash.net.URLRequest;

@:sound("tone.wav") class Tone extends Sound {}

class Main {
	static function main() {
		var tone = new Tone();
		Out.p("library " + tone.bytesTotal + " " + tone.length + " " + tone.url);
		var channel = tone.play();
		channel.addEventListener(Event.SOUND_COMPLETE, function(_) {
			Out.p("library soundComplete");
			file();
		});
		Out.p("library playing");
	}

	static function listen(s:Sound, name:String, next:Void->Void) {
		s.addEventListener(Event.OPEN, function(_) Out.p(name + " open"));
		s.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) {
			Out.p(name + " progress " + e.bytesLoaded + "/" + e.bytesTotal);
		});
		s.addEventListener(Event.COMPLETE, function(_) {
			Out.p(name + " complete " + s.bytesTotal + " " + s.length + " " + s.url);
			next();
		});
		s.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			Out.p(name + " ioError " + e.text + " " + s.length);
			next();
		});
	}

	static function file() {
		var s = new Sound(new URLRequest("beside.wav"));
		Out.p("file loading");
		listen(s, "file", function() {
			var channel = s.play();
			channel.addEventListener(Event.SOUND_COMPLETE, function(_) {
				Out.p("file soundComplete");
				missing();
			});
		});
	}

	static function missing() {
		var s = new Sound();
		listen(s, "missing", stopped);
		s.load(new URLRequest("missing.wav"));
	}

	static function stopped() {
		var channel = new Tone().play();
		channel.addEventListener(Event.SOUND_COMPLETE, function(_) Out.p("stopped soundComplete"));
		channel.stop();
		// Three times the sound's length at any frame rate up to 60.
		var frames = 0;
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
			if (++frames == 18)
				Out.p("done");
		});
	}
}
