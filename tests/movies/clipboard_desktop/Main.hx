// The player's clipboard from script: one text under the three text formats, the other formats
// named but empty, the general clipboard object and a constructed one sharing the text, a
// character above U+FFFF kept whole, and the text formats listed, reported and cleared.
import flash.desktop.Clipboard;
import flash.desktop.ClipboardFormats;
import flash.desktop.ClipboardTransferMode;

class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function main() {
		var general = Clipboard.generalClipboard;
		Out.p(general == Clipboard.generalClipboard);
		Out.p("[" + general.getData(ClipboardFormats.TEXT_FORMAT) + "]");
		Out.p(general.formats.length + " " + general.hasFormat(ClipboardFormats.TEXT_FORMAT));

		Out.p(general.setData(ClipboardFormats.TEXT_FORMAT, "high score"));
		Out.p(general.getData(ClipboardFormats.HTML_FORMAT));
		Out.p(general.getData(cast "air:rtf", ClipboardTransferMode.CLONE_ONLY));
		Out.p(general.formats.join(","));
		Out.p(general.hasFormat(ClipboardFormats.HTML_FORMAT) + " " + general.hasFormat(cast "air:rtf") + " "
			+ general.hasFormat(ClipboardFormats.BITMAP_FORMAT));

		// Names outside the text formats, and names that differ only in case, hold nothing.
		Out.p(general.setData(ClipboardFormats.BITMAP_FORMAT, "pixels"));
		// Read untyped: a typed Object result would turn undefined into null.
		var untypedGeneral:Dynamic = general;
		Out.p(untypedGeneral.getData(ClipboardFormats.BITMAP_FORMAT));
		Out.p(untypedGeneral.getData("AIR:TEXT"));
		Out.p(general.setData(cast "text", "plain"));
		// Data that is not a String is accepted and stores nothing.
		Out.p(general.setData(ClipboardFormats.TEXT_FORMAT, 42));
		Out.p(general.getData(ClipboardFormats.TEXT_FORMAT));

		var mine:Clipboard = untyped __new__(cls("flash.desktop.Clipboard"));
		Out.p(mine != general);
		Out.p(mine.getData(ClipboardFormats.TEXT_FORMAT));
		mine.setData(ClipboardFormats.HTML_FORMAT, "from mine");
		Out.p(general.getData(ClipboardFormats.TEXT_FORMAT));

		var wide = "a\u{1F600}b";
		general.setData(ClipboardFormats.TEXT_FORMAT, wide);
		var back:String = general.getData(ClipboardFormats.TEXT_FORMAT);
		Out.p((back == wide) + " " + (back.length == wide.length) + " " + (back.charCodeAt(1) != 0xFFFD));

		general.clearData(ClipboardFormats.URL_FORMAT);
		Out.p(general.hasFormat(ClipboardFormats.TEXT_FORMAT));
		general.clearData(ClipboardFormats.HTML_FORMAT);
		Out.p("[" + general.getData(ClipboardFormats.TEXT_FORMAT) + "] " + general.formats.length + " "
			+ general.hasFormat(ClipboardFormats.TEXT_FORMAT));
		general.setData(ClipboardFormats.TEXT_FORMAT, "again");
		mine.clear();
		Out.p("[" + general.getData(ClipboardFormats.TEXT_FORMAT) + "] " + general.formats.length);

		Out.p(general.setDataHandler(ClipboardFormats.TEXT_FORMAT, function() return "lazy"));
		Out.p(ClipboardFormats.BITMAP_FORMAT + "|" + ClipboardFormats.FILE_LIST_FORMAT + "|"
			+ ClipboardFormats.FILE_PROMISE_LIST_FORMAT + "|" + ClipboardFormats.HTML_FORMAT + "|"
			+ ClipboardFormats.TEXT_FORMAT + "|" + ClipboardFormats.URL_FORMAT);
		var mode = cls("flash.desktop.ClipboardTransferMode");
		Out.p(mode.CLONE_ONLY + " " + mode.CLONE_PREFERRED + " " + mode.ORIGINAL_ONLY + " " + mode.ORIGINAL_PREFERRED);
		Out.p("done");
	}
}
