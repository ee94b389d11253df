// A script socket against the echo server of the test that plays this movie: the server's port
// comes from ExternalInterface.call("testPort"); the same values go out and come back in each
// byte order, one connection each.
import flash.events.Event;
import flash.events.ProgressEvent;
import flash.net.Socket;

class Main {
	static inline var kEchoBytes = 22;

	static function main() {
		var port:Int = flash.external.ExternalInterface.call("testPort");
		run(port, "bigEndian", function() {
			run(port, "littleEndian", function() {
				Out.p("done");
			});
		});
	}

	static function run(port:Int, endian:String, next:Void->Void) {
		var s = new Socket();
		var dynamicSocket:Dynamic = s;
		dynamicSocket.endian = endian;
		s.addEventListener(Event.CONNECT, function(_) {
			Out.p(endian + " connect " + s.connected);
			s.writeInt(-2);
			s.writeShort(513);
			s.writeUTF("hello");
			s.writeDouble(1.25);
			s.writeByte(7);
			s.flush();
		});
		s.addEventListener(ProgressEvent.SOCKET_DATA, function(_) {
			if (s.bytesAvailable < kEchoBytes)
				return;
			Out.p(s.readInt());
			Out.p(s.readUnsignedShort());
			Out.p(s.readUTF());
			Out.p(s.readDouble());
			Out.p(s.readByte());
			s.close();
			Out.p(endian + " closed " + s.connected);
			next();
		});
		s.connect("127.0.0.1", port);
	}
}
