using System;
using System.Collections.Generic;
using System.Numerics;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class JsonTests
    {
        [TestCase("{\"action\": \"scripted\", \"state\": 3}", "{\"action\": \"scripted\", \"state\": 3}")]
        [TestCase("{\"a\":1,\"a\":2}", "{\"a\": 2}")]  // a member given twice keeps its last value, as the plugin reads it
        [TestCase("[1.5, -0.25, 1E+1, 12345678901234567890]", "[1.5, -0.25, 10, 12345678901234567890]")]
        [TestCase("\"\\u00e9\\ud83d\\ude00 \\\"q\\\" \\n\"", "\"\\u00e9\\ud83d\\ude00 \\\"q\\\" \\n\"")]
        [TestCase(" [true, false, null, {}, []] ", "[true, false, null, {}, []]")]
        public void ReadsAndWritesTheLinksTexts(string text, string written)
        {
            Assert.AreEqual(written, Json.Write(Json.Parse(text)));
        }

        // Numbers beyond long and double, which the plugin passes on from a key's
        // settings: read as Python reads them, never an exception of another type.
        // text, the type read, the value read in invariant text, the text written back
        private static readonly object[][] LargeNumbers =
        {
            new object[] { "1e400", typeof(double), "Infinity", "null" },
            new object[] { "-1e400", typeof(double), "-Infinity", "null" },
            new object[] { "1.5E+99999999999", typeof(double), "Infinity", "null" },
            new object[] { "1e-400", typeof(double), "0", "0" },
            new object[] { "9223372036854775807", typeof(long), "9223372036854775807", "9223372036854775807" },
            new object[] { "-9223372036854775808", typeof(long), "-9223372036854775808", "-9223372036854775808" },
            new object[] { "9223372036854775808", typeof(BigInteger), "9223372036854775808", "9223372036854775808" },
            new object[] { "-9223372036854775809", typeof(BigInteger), "-9223372036854775809", "-9223372036854775809" },
            new object[] { "1" + new string('0', 308), typeof(BigInteger), "1" + new string('0', 308), "1" + new string('0', 308) },
            new object[] { "-" + new string('9', 309), typeof(BigInteger), "-" + new string('9', 309), "-" + new string('9', 309) },
            new object[] { "123456789012345678901234567890123456", typeof(BigInteger), "123456789012345678901234567890123456", "123456789012345678901234567890123456" },
            new object[] { new string('7', 4300), typeof(BigInteger), new string('7', 4300), new string('7', 4300) },
        };

        [Test]
        public void NumbersBeyondLongAndDoubleReadAsPythonReadsThem()
        {
            foreach (var c in LargeNumbers)
            {
                var text = (string)c[0];
                var label = text.Length > 40 ? text.Substring(0, 40) + "…" : text;
                var value = Json.Parse(text);
                Assert.AreEqual(c[1], value.GetType(), label);
                Assert.AreEqual(c[2], value is double ? ((double)value).ToString("R", System.Globalization.CultureInfo.InvariantCulture) : ValueConversion.AsText(value), label);
                Assert.AreEqual(c[3], Json.Write(value), label);
                Assert.IsTrue(Json.Truthy(value) == (text != "1e-400"), label);
            }
            // Past Python's 4300 digits an integer is refused as the reader refuses any text it does not take.
            var tooLong = Assert.Throws<FormatException>(() => Json.Parse("[" + new string('7', 4301) + "]"));
            StringAssert.Contains("4301 digits", tooLong.Message);
            Assert.Throws<FormatException>(() => Json.Parse("-" + new string('7', 4301)));
        }

        [TestCase("")]
        [TestCase("{")]
        [TestCase("{\"a\" 1}")]
        [TestCase("[1,]")]
        [TestCase("\"open")]
        [TestCase("{} x")]
        [TestCase("tru")]
        [TestCase("01x")]
        [TestCase("\"bad \\q escape\"")]
        public void RefusesWhatIsNotJson(string text)
        {
            Assert.Throws<FormatException>(() => Json.Parse(text));
        }

        [Test]
        public void RefusesNestingDeepEnoughToExhaustTheStack()
        {
            Assert.Throws<FormatException>(() => Json.Parse(new string('[', 100000)));
        }

        [Test]
        public void ValuesHaveTheTypesTheRunnerReads()
        {
            var o = (Dictionary<string, object>)Json.Parse("{\"i\": 7, \"d\": 0.5, \"s\": \"x\", \"b\": true, \"l\": [1], \"o\": {\"k\": null}}");
            Assert.AreEqual(7L, o["i"]);
            Assert.AreEqual(0.5, o["d"]);
            Assert.AreEqual("x", o["s"]);
            Assert.AreEqual(true, o["b"]);
            Assert.IsTrue(o["l"] is List<object>);
            Assert.IsNull(((Dictionary<string, object>)o["o"])["k"]);
        }

        [TestCase("null", false)]
        [TestCase("false", false)]
        [TestCase("0", false)]
        [TestCase("0.0", false)]
        [TestCase("\"\"", false)]
        [TestCase("[]", false)]
        [TestCase("{}", false)]
        [TestCase("\"false\"", true)]
        [TestCase("\"0\"", true)]
        [TestCase("-1", true)]
        [TestCase("[0]", true)]
        public void TruthFollowsThePlugin(string text, bool truth)
        {
            Assert.AreEqual(truth, Json.Truthy(Json.Parse(text)));
        }
    }
}
