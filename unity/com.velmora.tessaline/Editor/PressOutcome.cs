namespace Velmora.Tessaline
{
    // What became of one key or dial message: done, or why not, with the setting the
    // reason concerns ("target", "component", "member", "method", "value", "menu",
    // "handler"; empty when none), so that an inspector can show it under that field.
    internal sealed class PressOutcome
    {
        public readonly bool Ok;
        public readonly string Reason;
        public readonly string Field;

        public static readonly PressOutcome Done = new PressOutcome(true, "", "");

        private PressOutcome(bool ok, string reason, string field)
        {
            Ok = ok;
            Reason = reason;
            Field = field;
        }

        public static PressOutcome Failed(string field, string reason)
        {
            return new PressOutcome(false, reason ?? "", field ?? "");
        }

        public override string ToString() { return Ok ? "done" : Field + ": " + Reason; }
    }
}
