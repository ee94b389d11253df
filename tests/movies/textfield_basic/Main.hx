// TextField members that do not depend on glyph metrics: a script-made field's size, scrolling
// limits, maxChars, autoSize names, text editing with reversed and negative ranges, characters
// above U+FFFF, the out-of-range answers of the line queries, type, restrict and the flags.
import flash.text.TextField;

class Main {
	static function main() {
		var t:Dynamic = new TextField();
		Out.p(t.width + " " + t.height + " [" + t.text + "] " + t.length);

		// Scrolling on a one-line field.
		t.text = "abc";
		t.scrollV = 0;
		Out.p(t.scrollV);
		t.scrollV = 1000;
		Out.p(t.scrollV == t.maxScrollV);
		t.scrollH = -5;
		Out.p(t.scrollH);

		// maxChars: a negative value is ignored.
		Out.p(t.maxChars);
		t.maxChars = 5;
		t.maxChars = -1;
		Out.p(t.maxChars);
		t.maxChars = 0;

		// autoSize: an unknown name turns auto-size on with the alignment the field had.
		Out.p(t.autoSize);
		t.autoSize = "middle";
		Out.p(t.autoSize);
		t.autoSize = "right";
		t.autoSize = "middle";
		Out.p(t.autoSize);
		t.autoSize = "center";
		Out.p(t.autoSize);
		t.autoSize = "none";
		Out.p(t.autoSize);

		// Editing.
		t.text = "hello";
		t.replaceText(4, 2, "X");
		t.replaceText(-1, 2, "X");
		Out.p(t.text);
		t.replaceText(1, 3, "EE");
		Out.p(t.text);
		t.replaceText(5, 5, "!");
		Out.p(t.text + " " + t.length);
		t.appendText(" w");
		Out.p(t.text + " " + t.length);

		// A character above U+FFFF is two UTF-16 units and survives every path.
		var face = "\u{1F600}";
		t.text = "a";
		t.appendText(face);
		Out.p(t.length + " " + (t.text == "a" + face));
		t.replaceText(1, 1, face + "b");
		Out.p(t.length + " " + (t.text == "a" + face + "b" + face));
		t.text = face + face;
		Out.p(t.length + " " + (t.text == face + face));

		// Line and character queries out of range.
		t.text = "one";
		Out.p(t.getLineOffset(-1) + " " + t.getLineLength(-1) + " " + t.getLineIndexOfChar(-1) + " "
			+ t.getFirstCharInParagraph(-1) + " " + t.getParagraphLength(-1));
		Out.p("[" + t.getLineText(99) + "] " + t.getLineMetrics(99) + " " + t.getCharBoundaries(3) + " "
			+ t.getLineOffset(99) + " " + t.getLineLength(99));
		Out.p(t.numLines + " " + t.getLineOffset(0));

		// Text after htmlText.
		t.htmlText = "<b>x</b>";
		t.text = "y";
		Out.p(t.text);

		// Type and selection.
		Out.p(t.type);
		t.type = "input";
		Out.p(t.type);
		t.type = "other";
		Out.p(t.type);
		t.text = "abcdef";
		t.setSelection(1, 3);
		Out.p(t.selectionBeginIndex + " " + t.selectionEndIndex);
		t.replaceSelectedText("Z");
		Out.p(t.text + " " + t.caretIndex);
		t.setSelection(-4, 99);
		Out.p(t.selectionBeginIndex + " " + t.selectionEndIndex);
		t.type = "dynamic";
		Out.p(t.type);

		// restrict and maxChars.
		Out.p(t.restrict);
		t.restrict = "a-z";
		Out.p(t.restrict);
		t.restrict = null;
		Out.p(t.restrict);

		// Formats: getTextFormat reads one character for one index, setTextFormat formats to the end.
		var g:Dynamic = new TextField();
		Out.p(g.getTextFormat().font);
		var r = g.getTextFormat(5, 2);
		Out.p(r.size + " " + r.bold + " " + r.font);
		g.text = "abcdef";
		var bold = new flash.text.TextFormat();
		bold.bold = true;
		g.setTextFormat(bold, 3);
		Out.p(g.getTextFormat(2).bold + " " + g.getTextFormat(3).bold + " " + g.getTextFormat(5).bold + " "
			+ g.getTextFormat(0, 6).bold);
		g.replaceText(4, 4, "X");
		g.replaceText(0, 0, "Y");
		Out.p(g.text + " " + g.getTextFormat(5).bold + " " + g.getTextFormat(0).bold);
		var big = new flash.text.TextFormat();
		big.size = 30;
		g.defaultTextFormat = big;
		Out.p(g.defaultTextFormat.size + " " + (g.getTextFormat(0).size == 30) + " " + (g.defaultTextFormat != g.defaultTextFormat));
		try {
			g.defaultTextFormat = null;
			Out.p("no error");
		} catch (x:Dynamic) {
			Out.p("error " + untyped x.errorID);
		}

		// A style sheet makes the field read-only for script's edits.
		var s:Dynamic = new TextField();
		s.text = "ab";
		s.styleSheet = new flash.text.StyleSheet();
		s.type = "input";
		s.appendText("c");
		s.replaceText(0, 1, "Z");
		Out.p(s.type + " " + s.text + " " + (s.styleSheet != null));
		s.styleSheet = null;
		s.appendText("c");
		s.type = "input";
		Out.p(s.type + " " + s.text + " " + s.styleSheet);

		// Flags, colours and options.
		t.embedFonts = true;
		Out.p(t.embedFonts);
		t.embedFonts = false;
		Out.p(t.embedFonts);
		t.border = true;
		t.borderColor = 0x123456;
		t.background = true;
		t.backgroundColor = 0xABCDEF;
		Out.p(t.border + " " + t.borderColor + " " + t.background + " " + t.backgroundColor);
		t.border = false;
		Out.p(t.border + " " + t.borderColor);
		t.textColor = 0xFF0000;
		Out.p(t.textColor);
		t.multiline = true;
		t.wordWrap = true;
		Out.p(t.multiline + " " + t.wordWrap);
		t.displayAsPassword = true;
		Out.p(t.displayAsPassword);
		t.antiAliasType = "advanced";
		t.antiAliasType = "other";
		Out.p(t.antiAliasType);
		t.antiAliasType = "normal";
		Out.p(t.antiAliasType);
		t.condenseWhite = true;
		t.alwaysShowSelection = true;
		t.useRichTextClipboard = true;
		Out.p(t.condenseWhite + " " + t.alwaysShowSelection + " " + t.useRichTextClipboard + " " + t.mouseWheelEnabled);
	}
}
