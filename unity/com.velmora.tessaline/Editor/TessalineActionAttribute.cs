using System;

namespace Velmora.Tessaline
{
    // Marks a static method as the handler of "Scripted" keys whose "handler" setting
    // equals the name. The method takes no parameter or one TessalineEvent.
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = true)]
    public sealed class TessalineActionAttribute : Attribute
    {
        public TessalineActionAttribute(string name) { Name = name; }
        public string Name { get; private set; }
    }
}
