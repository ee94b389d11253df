package rediduduv.rir;

import flash.display.Sprite;

// Script access to the IME manager, declared by hand for the corpus movies.
@:final extern class IMEEx extends flash.events.EventDispatcher {
	public static function getIMECandidateListStyle():IMECandidateListStyle;
	public static function setIMECandidateListStyle(style:IMECandidateListStyle):Void;
	public static function SendLangBarMessage(sprite:Sprite, command:String, message:String):Void;
	public static function GetOSVersion():String;
	public static function GetCompositionString():String;
}
