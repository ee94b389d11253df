// A file Sound in a host without audio: its load still ends, in one "ioError" at a later frame,
// and nothing plays.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.media.Sound;
import flash.net.URLRequest;

class Main {
	static function main() {
		var s = new Sound(new URLRequest("beside.wav"));
		var errors = 0;
		s.addEventListener(Event.COMPLETE, function(_) Out.p("complete"));
		s.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			errors++;
			Out.p("ioError " + e.text + " " + s.bytesTotal + " " + s.length);
		});
		var channel = s.play();
		channel.addEventListener(Event.SOUND_COMPLETE, function(_) Out.p("soundComplete"));
		Out.p("loading " + (channel != null));
		var frames = 0;
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
			if (++frames == 5)
				Out.p("errors " + errors + " position " + channel.position);
		});
	}
}
