using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("Velmora.Tessaline.Editor.Tests")]
[assembly: InternalsVisibleTo("Velmora.Tessaline.TestHost")]
