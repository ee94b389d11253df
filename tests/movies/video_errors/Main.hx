// Streams that cannot play and members without behaviour: a missing file, then a file of a
// container the host does not read (clip.flv, made next to the movie), each ends in one
// "NetStream.Play.StreamNotFound"; members that only warn answer undefined; play() without a name
// does nothing; subtitleTrack reads back one less than it was set to.
import flash.events.NetStatusEvent;
import flash.net.NetConnection;
import flash.net.NetStream;

class Main {
	// A stream lives while script holds it.
	static var missing:NetStream;
	static var flv:NetStream;

	static function main() {
		var connection = new NetConnection();
		connection.connect(null);
		missing = new NetStream(connection);
		flv = new NetStream(connection);
		missing.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) {
			Out.p("missing " + e.info.code + " " + e.info.level);
			// One after the other: the order of the lines does not depend on the reader thread.
			flv.play("clip.flv");
		});
		flv.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) {
			Out.p("flv " + e.info.code + " " + e.info.level);
		});

		var d:Dynamic = missing;
		Out.p("bufferLength " + d.bufferLength);
		Out.p("bytesLoaded " + d.bytesLoaded);
		Out.p("bytesTotal " + d.bytesTotal);
		Out.p("liveDelay " + d.liveDelay);
		Out.p("objectEncoding " + d.objectEncoding);
		Out.p("checkPolicyFile " + d.checkPolicyFile);
		Out.p("receiveAudio " + d.receiveAudio(true));
		Out.p("publish " + d.publish());
		Out.p("send " + d.send("handler"));

		d.play();
		Out.p("after play() frame " + d.currentFrame + " time " + missing.time);
		d.subtitleTrack = 1;
		Out.p("subtitleTrack 1 reads " + d.subtitleTrack);
		d.subtitleTrack = 0;
		Out.p("subtitleTrack 0 reads " + d.subtitleTrack);
		missing.play("no-such-clip.zuz");
	}
}
