package rediduduv.rir;

// The IME candidate-list style, declared by hand for the corpus movies; -1 is "not set".
@:final extern class IMECandidateListStyle {
	public var textColor:Int;
	public var selectedTextColor:Int;
	public var fontSize:Int;
	public var backgroundColor:Int;
	public var selectedBackgroundColor:Int;
	public var indexBackgroundColor:Int;
	public var selectedIndexBackgroundColor:Int;
	public var readingWindowTextColor:Int;
	public var readingWindowBackgroundColor:Int;
	public var readingWindowFontSize:Int;
	public function new():Void;
}
