using System;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class ValueConversionTests
    {
        // value, target type, round fractions for whole numbers, expected result (null: refused)
        private static readonly object[][] Cases =
        {
            new object[] { "1.5", typeof(float), false, 1.5f },
            new object[] { "1,5", typeof(float), false, null },       // never the editor's own culture
            new object[] { "1E+1", typeof(double), false, 10.0 },
            new object[] { " 7 ", typeof(int), false, 7 },
            new object[] { "1E+1", typeof(int), false, 10 },          // whole, though written as a decimal
            new object[] { "2.5", typeof(int), false, null },
            new object[] { "2.5", typeof(int), true, 3 },             // dials round halves away from zero
            new object[] { "-2.5", typeof(int), true, -3 },
            new object[] { "3000000000", typeof(int), false, null },
            new object[] { "3000000000", typeof(long), false, 3000000000L },
            new object[] { "10.50", typeof(decimal), false, 10.50m },
            new object[] { "abc", typeof(double), false, null },
            new object[] { "", typeof(float), false, null },
            new object[] { 4L, typeof(float), false, 4f },            // JSON numbers as well as texts
            new object[] { 0.25, typeof(string), false, "0.25" },
            new object[] { "YES", typeof(bool), false, true },
            new object[] { "t", typeof(bool), false, true },
            new object[] { " true", typeof(bool), false, false },     // the plugin's rule: no trimming
            new object[] { "False", typeof(bool), false, false },
            new object[] { 1L, typeof(bool), false, true },
            new object[] { "fast", typeof(GaugeMode), false, GaugeMode.Fast },
            new object[] { "2", typeof(GaugeMode), false, null },     // enums by name only
            new object[] { "Medium", typeof(GaugeMode), false, null },
            new object[] { null, typeof(string), false, null },
        };

        [Test]
        public void ConvertsSettingsValuesToTheirTargets()
        {
            foreach (var c in Cases)
            {
                object result;
                string error;
                bool ok = ValueConversion.TryConvert(c[0], (Type)c[1], (bool)c[2], out result, out error);
                var label = "\"" + c[0] + "\" to " + ((Type)c[1]).Name;
                if (c[3] == null)
                {
                    Assert.IsFalse(ok, label + " should be refused, gave " + result);
                    Assert.IsNotNull(error, label);
                }
                else
                {
                    Assert.IsTrue(ok, label + ": " + error);
                    Assert.AreEqual(c[3], result, label);
                }
            }
        }

        [TestCase("int", "7", "7")]
        [TestCase("int", "7.0", null)]
        [TestCase("float", "1.25", "1.25")]
        [TestCase("float", "x", null)]
        [TestCase("bool", "Yes", "true")]
        [TestCase("string", "x", null)]
        public void AValueTypeReadsTheValueFirst(string type, string value, string canonical)
        {
            string read, error;
            bool ok = ValueConversion.TryReadAs(type, value, out read, out error);
            Assert.AreEqual(canonical != null, ok, error);
            Assert.AreEqual(canonical, read);
        }
    }
}
