// The text-field extensions: the null-field error before the switch, the switch (setters inert
// while it is off, getters still read), the shared alignment bits of vertical alignment and
// auto-size, text auto-size, selection colours, the drawing switches, appendHtml, and image
// substitution as the layout sees it (a 400-pixel image widens the text).
import flash.display.BitmapData;
import flash.text.TextField;
import rediduduv.rir.Extensions;
import rediduduv.rir.TextFieldEx;

class Main {
	static function attempt(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function wide(t:TextField):Bool {
		return t.textWidth >= 400;
	}

	static function main() {
		Out.p(TextFieldEx.VALIGN_NONE + " " + TextFieldEx.VALIGN_TOP + " " + TextFieldEx.VALIGN_CENTER + " "
			+ TextFieldEx.VALIGN_BOTTOM);
		Out.p(TextFieldEx.TEXTAUTOSZ_NONE + " " + TextFieldEx.TEXTAUTOSZ_SHRINK + " " + TextFieldEx.TEXTAUTOSZ_FIT);
		Out.p(TextFieldEx.VAUTOSIZE_NONE + " " + TextFieldEx.VAUTOSIZE_TOP + " " + TextFieldEx.VAUTOSIZE_CENTER + " "
			+ TextFieldEx.VAUTOSIZE_BOTTOM);

		// A null field fails before the switch is looked at, gated or not.
		Out.p(Extensions.enabled);
		attempt(function() TextFieldEx.setTextAutoSize(null, "fit"));
		attempt(function() TextFieldEx.getTextAutoSize(null));
		attempt(function() TextFieldEx.setImageSubstitutions(null, null));
		attempt(function() TextFieldEx.getForceVector(null));

		var t = new TextField();
		t.name = "field";
		t.selectable = true;
		// Switch off: the gated setters change nothing.
		TextFieldEx.setVerticalAlign(t, "top");
		TextFieldEx.setTextAutoSize(t, "shrink");
		TextFieldEx.setSelectionTextColor(t, 0x11);
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getTextAutoSize(t) + " "
			+ TextFieldEx.getSelectionTextColor(t));

		Extensions.enabled = true;
		// Alignment alone leaves vertical auto-size off; an unknown name changes nothing.
		TextFieldEx.setVerticalAlign(t, "top");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));
		TextFieldEx.setVerticalAlign(t, "middle");
		Out.p(TextFieldEx.getVerticalAlign(t));
		// Auto-size shares the alignment bits.
		TextFieldEx.setVerticalAutoSize(t, "bottom");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));
		TextFieldEx.setVerticalAutoSize(t, "none");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));
		TextFieldEx.setVerticalAutoSize(t, "top");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));
		// An unknown name still turns auto-size on, keeping the side; alignment then moves both.
		TextFieldEx.setVerticalAutoSize(t, "none");
		TextFieldEx.setVerticalAlign(t, "bottom");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));
		TextFieldEx.setVerticalAutoSize(t, "sideways");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));
		TextFieldEx.setVerticalAlign(t, "center");
		Out.p(TextFieldEx.getVerticalAlign(t) + " " + TextFieldEx.getVerticalAutoSize(t));

		// Text auto-size.
		TextFieldEx.setTextAutoSize(t, "shrink");
		Out.p(TextFieldEx.getTextAutoSize(t));
		TextFieldEx.setTextAutoSize(t, "squeeze");
		Out.p(TextFieldEx.getTextAutoSize(t));
		TextFieldEx.setTextAutoSize(t, "fit");
		Out.p(TextFieldEx.getTextAutoSize(t));

		// Each selection colour has its own slot.
		TextFieldEx.setSelectionTextColor(t, 0x11);
		TextFieldEx.setSelectionBkgColor(t, 0x22);
		TextFieldEx.setInactiveSelectionTextColor(t, 0x33);
		TextFieldEx.setInactiveSelectionBkgColor(t, 0x44);
		Out.p(TextFieldEx.getSelectionTextColor(t) + " " + TextFieldEx.getSelectionBkgColor(t) + " "
			+ TextFieldEx.getInactiveSelectionTextColor(t) + " " + TextFieldEx.getInactiveSelectionBkgColor(t));

		// Switch off again: getters of ungated members still read, setters are inert.
		Extensions.enabled = false;
		TextFieldEx.setTextAutoSize(t, "none");
		TextFieldEx.setVerticalAlign(t, "bottom");
		Out.p(TextFieldEx.getTextAutoSize(t) + " " + TextFieldEx.getVerticalAlign(t) + " "
			+ TextFieldEx.getSelectionBkgColor(t));

		// Ungated switches work while it is off. The force-vector answer is a number.
		TextFieldEx.setForceVector(t, true);
		var fv:Dynamic = TextFieldEx.getForceVector(t);
		Out.p(fv + " " + (fv == 1));
		TextFieldEx.setForceVector(t, false);
		Out.p(TextFieldEx.getForceVector(t));
		TextFieldEx.setNoTranslate(t, true);
		Out.p(TextFieldEx.getNoTranslate(t));
		TextFieldEx.setNoTranslate(t, false);
		Out.p(TextFieldEx.getNoTranslate(t));
		// The fields here cannot reorder paragraphs, so the option never reads as on.
		TextFieldEx.setBidirectionalTextEnabled(t, true);
		Out.p(TextFieldEx.getBidirectionalTextEnabled(t));

		// appendHtml: gated; an image tag keeps its place as one character (no export of that name:
		// logged, no image).
		t.text = "ab";
		TextFieldEx.appendHtml(t, "<b>cd</b>");
		Out.p(t.text);
		Extensions.enabled = true;
		TextFieldEx.appendHtml(t, "<b>cd</b>");
		Out.p(t.text);
		TextFieldEx.appendHtml(t, "<img src='nothing'>e");
		Out.p(t.text);
		// Nothing is appended while a style sheet is attached.
		var styled = new TextField();
		styled.styleSheet = new flash.text.StyleSheet();
		styled.htmlText = "ab";
		TextFieldEx.appendHtml(styled, "cd");
		Out.p(styled.text);

		// Substitution is not gated. A substring of 15 units is taken, 16 are refused.
		Extensions.enabled = false;
		var image = new BitmapData(16, 20, true, 0xFFFF0000);
		var s15 = new TextField();
		s15.text = "abcdefghijklmno";
		Out.p(wide(s15));
		TextFieldEx.setImageSubstitutions(s15, {subString: "abcdefghijklmno", image: image, width: 400, id: "s"});
		Out.p(wide(s15));
		var s16 = new TextField();
		s16.text = "abcdefghijklmnop";
		TextFieldEx.setImageSubstitutions(s16, {subString: "abcdefghijklmnop", image: image, width: 400});
		Out.p(wide(s16));
		// Array elements that are not objects are skipped; later ones still count.
		TextFieldEx.setImageSubstitutions(s16, [null, 5, "p", {subString: "p", image: image, width: 400}]);
		Out.p(wide(s16));
		// A parameter of another kind is refused without an error.
		attempt(function() TextFieldEx.setImageSubstitutions(s16, 5));

		// A new image keeps the size; null removes the substitution.
		TextFieldEx.updateImageSubstitution(s15, "s", new BitmapData(8, 8));
		Out.p(wide(s15));
		TextFieldEx.updateImageSubstitution(s15, "s", null);
		Out.p(wide(s15));
		// Clearing drops the ids too: a later update finds nothing.
		TextFieldEx.setImageSubstitutions(s15, {subString: "abc", image: image, width: 400, id: "t"});
		Out.p(wide(s15));
		TextFieldEx.setImageSubstitutions(s15, null);
		Out.p(wide(s15));
		attempt(function() TextFieldEx.updateImageSubstitution(s15, "t", image));
		Out.p(wide(s15));
	}
}
