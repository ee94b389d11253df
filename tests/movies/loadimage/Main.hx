// A Loader loads loadimagechild, whose script makes an image of a bitmap class that movie
// exports: the image is the child's own.
import flash.display.Loader;
import flash.net.URLRequest;

class Main {
	static function main() {
		new Loader().load(new URLRequest("loadimagechild.swf"));
	}
}
