// A ZUZ clip played from script into a Video: the start, the clip's metadata, its two cue points
// and its subtitle through the client callbacks, the end, then a seek back into the clip from the
// end and its second end, and the stream's sound transform, frame rate and time. The host makes
// clip.zuz next to the movie: 2 s at 30 frames a second, a mono audio track, cue points "nav"
// (0.2 s) and "evt" (0.6 s, "a=1,b"), one subtitle channel ("hello" from 0.3 s to 0.5 s).
// Cue points follow the stream's clock and subtitles its pictures: each kind is printed in its
// own order, once the clip has ended.
import flash.events.NetStatusEvent;
import flash.media.SoundTransform;
import flash.media.Video;
import flash.net.NetConnection;
import flash.net.NetStream;

class Main {
	// A stream lives while script holds it.
	static var ns:NetStream;

	static function main() {
		var connection = new NetConnection();
		connection.connect(null);
		ns = new NetStream(connection);
		var video = new Video();
		flash.Lib.current.addChild(video);
		video.attachNetStream(ns);
		Out.p("video " + video.videoWidth + "x" + video.videoHeight + " " + video.width + "x" + video.height);
		var cues:Array<String> = [];
		var subtitles:Array<String> = [];
		var client:Dynamic = {};
		client.onMetaData = function(info:Dynamic) {
			Out.p("meta duration " + info.duration + " size " + info.width + "x" + info.height + " frames "
				+ info.totalFrames + " rate " + info.frameRate + " subtitles " + info.subtitleTracksCount
				+ " audio " + info.audioTracksCount + " cues " + info.cuePointsCount);
		};
		client.onCuePoint = function(cue:Dynamic) {
			var params = cue.parameters == "" ? "none" : "a=" + cue.parameters.a + " b=[" + cue.parameters.b + "]";
			cues.push("cue " + cue.name + " " + cue.time + " " + cue.type + " " + params);
		};
		client.onSubtitle = function(text:String) subtitles.push("subtitle [" + text + "]");
		ns.client = client;
		// The host's own members of NetStream.
		var d:Dynamic = ns;
		var stops = 0;
		ns.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) {
			Out.p(e.info.code + " " + e.info.level);
			// The subtitle channel is chosen once the header is known (script counts from 1).
			if (e.info.code == "NetStream.Play.Start") {
				d.subtitleTrack = 1;
				Out.p("subtitleTrack " + d.subtitleTrack);
			}
			if (e.info.code != "NetStream.Play.Stop")
				return;
			if (++stops == 1) {
				for (line in cues)
					Out.p(line);
				for (line in subtitles)
					Out.p(line);
				ns.seek(1.0);
				return;
			}
			Out.p("cues after the seek " + (cues.length - 2));
			Out.p("volume " + ns.soundTransform.volume);
			ns.soundTransform = new SoundTransform(0.5);
			Out.p("volume " + ns.soundTransform.volume);
			Out.p("fps " + ns.currentFPS);
			// An ended stream stays where it ended: its last picture, 59 / 30 s (a played clip may
			// drop a late picture or two on its way).
			Out.p("time " + (ns.time > 1.5 && ns.time <= 2 ? "at the end" : Std.string(ns.time)));
		});
		Out.p("before play frame " + d.currentFrame + " time " + ns.time + " fps " + ns.currentFPS);
		ns.play("clip.zuz");
	}
}
