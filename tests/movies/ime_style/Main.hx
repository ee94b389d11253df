// The movie's IME candidate-list style through IMEEx: unset fields read -1, the six colours
// outside the reading window read back in 24 bits, a set replaces the whole style, -1 counts as
// not set, null changes nothing; without an IME manager the texts are empty and messages go
// nowhere.
import flash.display.Sprite;
import rediduduv.rir.IMECandidateListStyle;
import rediduduv.rir.IMEEx;

class Main {
	static function fields(s:IMECandidateListStyle):String {
		return s.textColor + " " + s.selectedTextColor + " " + s.fontSize + " " + s.backgroundColor + " "
			+ s.selectedBackgroundColor + " " + s.indexBackgroundColor + " " + s.selectedIndexBackgroundColor + " "
			+ s.readingWindowTextColor + " " + s.readingWindowBackgroundColor + " " + s.readingWindowFontSize;
	}

	static function main() {
		var parentOf:Dynamic->String = untyped __global__["flash.utils.getQualifiedSuperclassName"];
		Out.p(parentOf(IMEEx));
		Out.p(fields(IMEEx.getIMECandidateListStyle()));
		Out.p(fields(new IMECandidateListStyle()));

		var s = new IMECandidateListStyle();
		s.textColor = 0x7F123456;
		s.readingWindowTextColor = 0x7F123456;
		s.backgroundColor = -2;
		s.readingWindowBackgroundColor = -2;
		s.selectedTextColor = 0;
		s.fontSize = 14;
		s.selectedIndexBackgroundColor = 0x01ABCDEF;
		IMEEx.setIMECandidateListStyle(s);
		var back = IMEEx.getIMECandidateListStyle();
		Out.p(fields(back));
		Out.p(back != IMEEx.getIMECandidateListStyle());
		// The object given keeps its own values.
		Out.p(s.textColor);

		IMEEx.setIMECandidateListStyle(null);
		Out.p(IMEEx.getIMECandidateListStyle().fontSize);

		var only = new IMECandidateListStyle();
		only.fontSize = 20;
		IMEEx.setIMECandidateListStyle(only);
		Out.p(fields(IMEEx.getIMECandidateListStyle()));

		var explicit = new IMECandidateListStyle();
		explicit.fontSize = -1;
		explicit.textColor = -1;
		explicit.readingWindowFontSize = 9;
		IMEEx.setIMECandidateListStyle(explicit);
		Out.p(fields(IMEEx.getIMECandidateListStyle()));

		Out.p("[" + IMEEx.GetOSVersion() + "] [" + IMEEx.GetCompositionString() + "]");
		IMEEx.SendLangBarMessage(null, "open", "bar");
		IMEEx.SendLangBarMessage(new Sprite(), "open", "bar");
		Out.p("sent");
	}
}
