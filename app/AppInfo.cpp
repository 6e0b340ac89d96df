namespace HxApp {}
