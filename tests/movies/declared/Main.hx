// The classes movies name without using them: each loads, constructs with its defaults and
// constants, and a member that is not built answers its default without stopping the script.
class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function make(name:String):Dynamic {
		return untyped __new__(cls(name));
	}

	static function main() {
		var node:Dynamic = untyped __new__(cls("flash.xml.XMLNode"), 1, "text");
		Out.p(node.nodeType + " [" + node.nodeValue + "] " + node.firstChild);
		var doc:Dynamic = untyped __new__(cls("flash.xml.XMLDocument"), "<a/>");
		doc.parseXML("<b/>");
		Out.p(doc.ignoreWhite + " " + doc.firstChild + " " + cls("flash.xml.XMLNodeType").TEXT_NODE);

		var menu:Dynamic = make("flash.ui.ContextMenu");
		var items:Dynamic = menu.builtInItems;
		Out.p(items.zoom + " " + (items != menu.builtInItems) + " " + menu.customItems.length);
		var clip:Dynamic = make("flash.ui.ContextMenuClipboardItems");
		Out.p(clip.selectAll + " " + clip.copy);
		var props:Dynamic = make("flash.accessibility.AccessibilityProperties");
		props.name = "start";
		Out.p(props.name + " " + props.silent);
		Out.p(make("flash.accessibility.AccessibilityImplementation").errno);

		var nc:Dynamic = make("flash.net.NetConnection");
		nc.connect(null);
		Out.p(nc.connected);
		var socket:Dynamic = make("flash.net.XMLSocket");
		Out.p(socket.connect("localhost", 1));
		Out.p(make("flash.net.LocalConnection") != null);
		Out.p(make("flash.net.URLStream").bytesAvailable);
		Out.p(untyped __new__(cls("flash.net.FileFilter"), "Images", "*.png").description);
		Out.p(cls("flash.net.ObjectEncoding").AMF3 + " " + (make("flash.net.Responder") != null));
		Out.p(make("flash.net.FileReferenceList") != null);

		var options:Dynamic = make("flash.html.HTMLWindowCreateOptions");
		Out.p(options.scrollBarsVisible + " " + Math.isNaN(options.x));
		Out.p(cls("flash.html.HTMLPDFCapability").ERROR_CANNOT_LOAD_READER);
		Out.p(make("flash.printing.PrintJob").start());
		Out.p(cls("flash.printing.PrintJobOrientation").LANDSCAPE + " " + make("flash.printing.PrintJobOptions").printAsBitmap);
		var frame:Dynamic = make("flash.sampler.StackFrame");
		Out.p("[" + frame.name + "] " + frame.line);
		Out.p(make("flash.sampler.NewObjectSample").type + " " + make("flash.sampler.DeleteObjectSample").size);
		Out.p(cls("flash.utils.CompressionAlgorithm").ZLIB);
		var loader:Dynamic = make("flash.html.HTMLLoader");
		loader.load(null);
		flash.Lib.current.addChild(loader);
		Out.p(loader.parent == flash.Lib.current);
		Out.p("done");
	}
}
