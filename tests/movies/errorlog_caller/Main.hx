// An error raised by the machine in a function the document class's set-up calls: its log text
// ends with the note on where it arose, then the callers' lines. The error is not traced.
class Main {
	static function readMemberOfNull() {
		var nothing:Dynamic = null;
		Out.p(nothing.missingMember);
	}

	static function main() {
		Out.p("before");
		readMemberOfNull();
		Out.p("not reached");
	}
}
