// ByteArray: byte orders, text, positions, elements, compression and its errors.
import flash.utils.ByteArray;

class Main {
	static function main() {
		var b = new ByteArray();
		b.writeInt(1);
		b.endian = flash.utils.Endian.LITTLE_ENDIAN;
		b.writeInt(1);
		Out.p(b.length + " " + b.position);
		b.position = 0;
		var s = "";
		for (i in 0...8)
			s += b[i];
		Out.p(s);
		Out.p(b.readUnsignedInt());
		b.endian = flash.utils.Endian.BIG_ENDIAN;
		Out.p(b.readShort() + " " + b.readUnsignedShort());
		b.clear();
		b.writeUTF("hi");
		b.writeUTFBytes("\u00e9!");
		b.position = 0;
		Out.p(b.readUTF() + " " + b.bytesAvailable);
		Out.p(b.readUTFBytes(3));
		b.position = 10;
		Out.p(b.length);
		b[12] = 300;
		Out.p(b.length + " " + b[12]);
		var c = new ByteArray();
		for (i in 0...1000)
			c.writeByte(i % 7);
		c.compress();
		Out.p(c.length < 1000);
		c.uncompress();
		Out.p(c.length + " " + c[999]);
		try {
			c.position = c.length;
			c.readByte();
		} catch (e:Dynamic) {
			Out.p(e.errorID);
		}
		try {
			var z = new ByteArray();
			z.writeUTFBytes("abc");
			z.uncompress();
		} catch (e:Dynamic) {
			Out.p(e.errorID);
		}
		try {
			var bd:Dynamic = b;
			bd.endian = "middle";
		} catch (e:Dynamic) {
			Out.p(e.errorID);
		}
		var t = new ByteArray();
		t.writeByte(0xFF);
		t.writeByte(0xFE);
		t.writeByte(0x41);
		t.writeByte(0);
		Out.p(t.toString());
		Out.p(flash.utils.Endian.BIG_ENDIAN);
	}
}
